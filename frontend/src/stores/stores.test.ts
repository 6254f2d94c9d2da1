import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, flush, rejecting, type FakeTransport } from "../test/fakeTransport";
import { setIdentity, type IdentityService, type IdentityUser } from "../lib/identity";
import { storageKeys } from "../lib/storage";
import { askEarly, dropEarly, earlyAnswersSettled } from "../lib/bridge/early";
import { useAuthStore } from "./auth";
import { useCollectionStore } from "./collections";
import { useFolderStore } from "./folders";
import { useLectureStore } from "./lectures";
import {
  defaultSettings,
  kLocalSettingKeys,
  kLocalSettingsKey,
  mergeLocalSettings,
  readLocalSettings,
  useSettingsStore,
} from "./settings";

const lecture = (id: string, extra = {}) => ({ id, title: id, createdAt: "2024-01-01", ...extra });

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  useSettingsStore.setState({ settings: defaultSettings, isLoading: false });
  useLectureStore.setState({ lectures: [], trash: [], error: null });
  useFolderStore.setState({ folders: [], folderTree: [], error: null });
  useCollectionStore.setState({ collections: [], error: null });
});

describe("settings store", () => {
  it("shows a change at once and restores exactly the previous record when the program refuses it", async () => {
    const before = { ...defaultSettings, theme: "light", accentColor: "blue" };
    useSettingsStore.setState({ settings: before });
    t.on("settings_update", rejecting("Database error: disk full")).on("logger_write", null);
    const update = useSettingsStore.getState().updateSettings({ theme: "dark" });
    expect(useSettingsStore.getState().settings.theme).toBe("dark");
    await expect(update).rejects.toBe("Database error: disk full");
    expect(useSettingsStore.getState().settings).toBe(before);
    expect(t.sent).toContainEqual({
      cmd: "logger_write",
      args: { input: { level: "ERROR", module: "SettingsStore", message: "Database error: disk full" } },
    });
  });

  it("drops a fetch answer when an update began meanwhile", async () => {
    let answer: (v: unknown) => void = () => {};
    t.on("settings_get", () => new Promise((r) => (answer = r))).on("settings_update", null);
    const fetching = useSettingsStore.getState().fetchSettings();
    await useSettingsStore.getState().updateSettings({ language: "fr" });
    answer({ ...defaultSettings, language: "en" });
    await fetching;
    expect(useSettingsStore.getState().settings.language).toBe("fr");
  });

  // The program neither keeps nor returns the three front-end keys.
  const programAnswer = (extra: Record<string, unknown> = {}) => {
    const stored = { ...defaultSettings, ...extra } as Record<string, unknown>;
    for (const k of kLocalSettingKeys) delete stored[k];
    return stored;
  };

  it("keeps the front-end keys in local storage, sends them along, and lays them over every fetch", async () => {
    t.on("settings_update", null).on("settings_get", programAnswer({ theme: "light" }));
    await useSettingsStore.getState().updateSettings({ spokenLanguage: "de", autoStartRecording: false });
    expect(t.sent[0]).toEqual({ cmd: "settings_update", args: { input: { spokenLanguage: "de", autoStartRecording: false } } });
    expect(JSON.parse(localStorage.getItem(kLocalSettingsKey)!)).toEqual({
      state: { spokenLanguage: "de", transcriptionEngine: "gemini", autoStartRecording: false },
      version: 0,
    });
    await useSettingsStore.getState().fetchSettings();
    expect(useSettingsStore.getState().settings).toEqual({
      ...programAnswer({ theme: "light" }),
      spokenLanguage: "de",
      transcriptionEngine: "gemini",
      autoStartRecording: false,
    });
  });

  it("a refused update rolls the front-end keys back in local storage too", async () => {
    t.on("settings_update", null);
    await useSettingsStore.getState().updateSettings({ transcriptionEngine: "whisper" });
    t.on("settings_update", rejecting("Database error: disk full")).on("logger_write", null);
    await expect(useSettingsStore.getState().updateSettings({ transcriptionEngine: "gemini" })).rejects.toBeDefined();
    expect(useSettingsStore.getState().settings.transcriptionEngine).toBe("whisper");
    expect(readLocalSettings()).toEqual({ spokenLanguage: "auto", transcriptionEngine: "whisper", autoStartRecording: true });
  });

  it.each([
    ["nothing kept", null, {}],
    ["unreadable text", "{not json", {}],
    ["a value of the wrong type is dropped", '{"state":{"spokenLanguage":7,"autoStartRecording":false},"version":0}', { autoStartRecording: false }],
    ["other keys are ignored", '{"state":{"theme":"light","transcriptionEngine":"whisper"},"version":0}', { transcriptionEngine: "whisper" }],
  ])("reading local settings: %s", (_, text, expected) => {
    if (text !== null) localStorage.setItem(kLocalSettingsKey, text);
    expect(readLocalSettings()).toEqual(expected);
    expect(mergeLocalSettings(programAnswer() as never, readLocalSettings())).toEqual({ ...programAnswer(), ...expected });
  });

  it("setApiKey marks the key as set only when it was stored", async () => {
    t.on("settings_set_api_key", null);
    await useSettingsStore.getState().setApiKey("k");
    expect(useSettingsStore.getState().settings.geminiApiKeySet).toBe(true);
    expect(t.sent[0]).toEqual({ cmd: "settings_set_api_key", args: { input: { key: "k" } } });
  });
});

describe("lecture store", () => {
  it("marks favourites at once and lets the next list decide when the program refuses", async () => {
    useLectureStore.setState({ lectures: [lecture("a"), lecture("b"), lecture("c")] });
    let release: () => void = () => {};
    t.on("set_favorite", () => new Promise((_, reject) => (release = () => reject("Database error: x"))));
    t.on("lectures_list", [lecture("a", { isFavorite: false }), lecture("b"), lecture("c")]);
    const pending = useLectureStore.getState().setFavorite(["a", "b"], true);
    expect(useLectureStore.getState().lectures.map((l) => l.isFavorite)).toEqual([true, true, undefined]);
    release();
    await pending;
    expect(useLectureStore.getState().lectures[0].isFavorite).toBe(false);
    expect(t.commands()).toEqual(["set_favorite", "lectures_list"]);
    expect(t.sent[0].args).toEqual({ lectureIds: ["a", "b"], favorite: true });
  });

  it("keeps a failed list's text; trash, restore and empty keep the lists in step", async () => {
    t.on("lectures_list", rejecting("Database error: locked"));
    await useLectureStore.getState().fetchLectures();
    expect(useLectureStore.getState().error).toBe("Database error: locked");

    useLectureStore.setState({ lectures: [lecture("a"), lecture("b")], trash: [] });
    t.on("lectures_delete", null).on("lectures_list_trash", [lecture("a")]);
    await useLectureStore.getState().trashLectures(["a"]);
    expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["b"]);
    expect(useLectureStore.getState().trash.map((l) => l.id)).toEqual(["a"]);

    t.on("lectures_restore", null).on("lectures_list", [lecture("a"), lecture("b")]);
    await useLectureStore.getState().restoreLectures(["a"]);
    expect(useLectureStore.getState().trash).toEqual([]);
    expect(useLectureStore.getState().lectures).toHaveLength(2);

    useLectureStore.setState({ trash: [lecture("z")] });
    t.on("lectures_empty_trash", null);
    await useLectureStore.getState().emptyTrash();
    expect(useLectureStore.getState().trash).toEqual([]);
  });

  it.each([
    ["lectures_list", () => useLectureStore.getState().fetchLectures(), "lectures"],
    ["lectures_list_trash", () => useLectureStore.getState().fetchTrash(), "trash"],
  ] as const)("%s: a slow earlier answer (or failure) never replaces a newer list", async (cmd, fetch, field) => {
    const answers: Array<(ok: boolean, v: unknown) => void> = [];
    t.on(cmd, () => new Promise((resolve, reject) => answers.push((ok, v) => (ok ? resolve(v) : reject(v)))));
    const first = fetch();
    const second = fetch();
    answers[1](true, [lecture("new")]);
    await second;
    answers[0](true, [lecture("old")]);
    await first;
    expect(useLectureStore.getState()[field].map((l) => l.id)).toEqual(["new"]);
    const third = fetch();
    const fourth = fetch();
    answers[3](true, [lecture("newest")]);
    await fourth;
    answers[2](false, "Database error: locked");
    await third;
    expect(useLectureStore.getState()[field].map((l) => l.id)).toEqual(["newest"]);
    expect(useLectureStore.getState().error).toBeNull();
  });

  describe("the list asked for early, as the window opened", () => {
    const kFilter = JSON.stringify({ matchType: "All", conditions: [] });
    const kOther = JSON.stringify({ matchType: "All", conditions: [{ field: "folderId", operator: "equals", value: "f" }] });
    beforeEach(() => dropEarly());

    it("is taken once by the same question and never asked again; any other question is sent", async () => {
      t.on("lectures_list", [lecture("early")]);
      askEarly("lectures_list", { filterJson: kFilter });
      t.on("lectures_list", [lecture("later")]);
      await useLectureStore.getState().fetchLectures(kFilter);
      expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["early"]);
      await useLectureStore.getState().fetchLectures(kFilter);
      expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["later"]);
      expect(t.commands()).toEqual(["lectures_list", "lectures_list"]);

      askEarly("lectures_list", { filterJson: kFilter });
      await useLectureStore.getState().fetchLectures(kOther);
      await useLectureStore.getState().fetchLectures();
      expect(t.sent.slice(-2).map((s) => s.args)).toEqual([{ filterJson: kOther }, {}]);
    });

    it("an answer already here is shown before the page asks, and the page's load then takes it", async () => {
      let answerEarly: (v: unknown) => void = () => {};
      t.on("lectures_list", () => new Promise((resolve) => (answerEarly = resolve)));
      askEarly("lectures_list", { filterJson: kFilter });
      // Not here yet, or asked with other arguments: nothing to show.
      useLectureStore.getState().showEarlyList(kFilter);
      expect(useLectureStore.getState().lectures).toEqual([]);
      const early = [lecture("early")];
      answerEarly(early);
      await earlyAnswersSettled();
      useLectureStore.getState().showEarlyList(kOther);
      expect(useLectureStore.getState().lectures).toEqual([]);
      useLectureStore.getState().showEarlyList(kFilter);
      expect(useLectureStore.getState().lectures).toBe(early);

      let changes = 0;
      const stop = useLectureStore.subscribe((state, before) => void (state.lectures !== before.lectures && changes++));
      await useLectureStore.getState().fetchLectures(kFilter);
      stop();
      expect(useLectureStore.getState().lectures).toBe(early);
      expect(changes).toBe(0);
      expect(t.commands()).toEqual(["lectures_list"]);
    });

    it("a later question wins over the early answer that arrives after it", async () => {
      let answerEarly: (v: unknown) => void = () => {};
      t.on("lectures_list", () => new Promise((resolve) => (answerEarly = resolve)));
      askEarly("lectures_list", { filterJson: kFilter });
      const first = useLectureStore.getState().fetchLectures(kFilter);
      t.on("lectures_list", [lecture("folder")]);
      await useLectureStore.getState().fetchLectures(kOther);
      answerEarly([lecture("early")]);
      await first;
      expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["folder"]);
    });

    it("a failed early question is asked again; an old answer is not taken", async () => {
      t.on("lectures_list", rejecting("Database error: locked"));
      askEarly("lectures_list", { filterJson: kFilter });
      t.on("lectures_list", [lecture("again")]);
      await useLectureStore.getState().fetchLectures(kFilter);
      expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["again"]);
      expect(useLectureStore.getState().error).toBeNull();

      vi.useFakeTimers();
      try {
        t.on("lectures_list", [lecture("stale")]);
        askEarly("lectures_list", { filterJson: kFilter });
        vi.advanceTimersByTime(60_000);
        t.on("lectures_list", [lecture("fresh")]);
        await useLectureStore.getState().fetchLectures(kFilter);
        expect(useLectureStore.getState().lectures.map((l) => l.id)).toEqual(["fresh"]);
      } finally {
        vi.useRealTimers();
      }
    });
  });

  it("moving lectures reloads, and a refusal reloads and reaches the caller", async () => {
    useLectureStore.setState({ lectures: [lecture("a")] });
    t.on("move_lectures", rejecting("Lecture not found")).on("lectures_list", [lecture("a")]);
    await expect(useLectureStore.getState().moveLectures(["a"], "f1")).rejects.toBe("Lecture not found");
    expect(t.commands()).toEqual(["move_lectures", "lectures_list"]);
    expect(t.sent[0].args).toEqual({ lectureIds: ["a"], targetFolderId: "f1" });
  });
});

describe("folder and collection stores", () => {
  it("unlockFolder answers the program's boolean and reloads only on true", async () => {
    t.on("unlock_folder", false);
    await expect(useFolderStore.getState().unlockFolder("f", "bad")).resolves.toBe(false);
    expect(t.commands()).toEqual(["unlock_folder"]);
    t.on("unlock_folder", true).on("folders_list", []).on("get_folder_tree", []);
    await expect(useFolderStore.getState().unlockFolder("f", "good")).resolves.toBe(true);
    expect(t.commands().slice(1).sort()).toEqual(["folders_list", "get_folder_tree", "unlock_folder"]);
  });

  it("a failed operation keeps its text and rethrows", async () => {
    t.on("create_folder", rejecting("Maximum nesting depth is 1. Cannot nest subfolders."));
    await expect(useFolderStore.getState().createFolder("x", "p")).rejects.toBeDefined();
    expect(useFolderStore.getState().error).toBe("Maximum nesting depth is 1. Cannot nest subfolders.");
    expect(t.sent[0].args).toEqual({ input: { name: "x", parentId: "p" } });

    t.on("list_collections", rejecting(""));
    await expect(useCollectionStore.getState().fetchCollections()).rejects.toBe("");
    expect(useCollectionStore.getState().error).toBe("Failed to fetch collections");
  });

  it("adding or removing no lectures sends nothing", async () => {
    await useCollectionStore.getState().addLecturesToCollection("c", []);
    await useCollectionStore.getState().removeLecturesFromCollection("c", []);
    expect(t.sent).toEqual([]);
  });
});

describe("auth store", () => {
  function serviceWith(user: IdentityUser | null): IdentityService {
    return {
      kind: "local",
      currentUser: () => user,
      onAuthStateChanged: (l) => {
        queueMicrotask(() => l(user));
        return () => {};
      },
    } as IdentityService;
  }
  const saved = (u: object) => localStorage.setItem(storageKeys.authUser, JSON.stringify(u));

  it.each([
    ["a saved Google user stays", { uid: "g", email: null, providerId: "google.com" }, "g"],
    ["a saved e-mail user stays", { uid: "e", email: "e@x.org", providerId: "password" }, "e"],
    ["a saved local user goes when the service has nobody", { uid: "l", email: "l@x.org", providerId: "local" }, null],
    ["a saved user without e-mail goes", { uid: "n", email: null, providerId: "password" }, null],
  ])("%s", async (_, user, uid) => {
    setIdentity(serviceWith(null));
    saved(user);
    useAuthStore.setState({ user: null, isLoading: true });
    useAuthStore.getState().initialize();
    await flush();
    expect(useAuthStore.getState().user?.uid ?? null).toBe(uid);
    expect(useAuthStore.getState().isLoading).toBe(false);
    expect(localStorage.getItem(storageKeys.authUser) !== null).toBe(uid !== null);
  });

  it("the service's user is saved; unparsable saved text counts as none; sign-out forgets the user", async () => {
    localStorage.setItem(storageKeys.authUser, "{not json");
    const user: IdentityUser = { uid: "u", email: "u@x.org", displayName: "U", photoURL: null, providerId: "", emailVerified: true };
    setIdentity({ ...serviceWith(user), signOut: async () => {} });
    useAuthStore.getState().initialize();
    await flush();
    expect(JSON.parse(localStorage.getItem(storageKeys.authUser)!)).toEqual({ ...user, providerId: "firebase" });
    await useAuthStore.getState().signOut();
    expect(useAuthStore.getState().user).toBeNull();
    expect(localStorage.getItem(storageKeys.authUser)).toBeNull();
  });
});
