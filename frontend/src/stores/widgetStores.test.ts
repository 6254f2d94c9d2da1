import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, flush, rejecting, type FakeTransport } from "../test/fakeTransport";
import { kCustomTasksKey } from "../lib/tasks";
import { kCalendarStorageKey, kIcalTokenId, useCalendarStore } from "./calendar";
import { kHistoryLimit, kStartContext, useCommandCenterStore } from "./commandCenter";
import { useGlobalTaskStore, useGlobalTasks } from "./globalTasks";
import { useLectureStore } from "./lectures";
import { kSearchPauseMs, useSearchPaletteStore } from "./searchPalette";

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

// An answer the test releases when it wants.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("global tasks", () => {
  const note = { id: "n1", title: "Standup", content: "<p>[ ] Send slides</p><p>[ ] Send slides deck</p>", updatedAt: 10 };

  it("lists typed items, then the program's, then note lines; a failing source counts as none", async () => {
    localStorage.setItem(kCustomTasksKey, JSON.stringify([{ id: "task_custom_1", task: "Typed", priority: "low", category: "general", status: "todo", createdAt: 1 }]));
    t.on("get_all_action_items", [{ id: "b1", lectureId: "L1", task: "From meeting" }]).on("get_workspace_notes", [note]);
    const { result } = renderHook(() => useGlobalTasks());
    await waitFor(() => expect(result.current.tasks).toHaveLength(4));
    expect(result.current.tasks.map((x) => x.id)).toEqual(["task_custom_1", "b1", "note_task_n1_1", "note_task_n1_3"]);
    expect(result.current.loading).toBe(false);

    t.on("get_all_action_items", rejecting("Database error"));
    await result.current.refetch();
    expect(useGlobalTaskStore.getState().tasks.map((x) => x.id)).toEqual(["task_custom_1", "note_task_n1_1", "note_task_n1_3"]);
  });

  it("writes a tick back to where the task came from", async () => {
    localStorage.setItem(kCustomTasksKey, JSON.stringify([{ id: "task_custom_1", task: "Typed", priority: "low", category: "general", status: "todo", createdAt: 1 }]));
    t.on("get_all_action_items", [{ id: "b1", lectureId: "L1", task: "From meeting" }, { id: "b2", task: "No lecture" }])
      .on("get_workspace_notes", [note])
      .on("update_workspace_note", null)
      .on("update_action_item_status", null);
    await useGlobalTaskStore.getState().load();
    const byId = (id: string) => useGlobalTaskStore.getState().tasks.find((x) => x.id === id)!;
    const { toggleTaskStatus } = useGlobalTaskStore.getState();

    await toggleTaskStatus(byId("note_task_n1_1"));
    expect(byId("note_task_n1_1").status).toBe("done");
    expect(t.sent.find((s) => s.cmd === "update_workspace_note")?.args).toEqual({
      id: "n1",
      title: "Standup",
      content: "<p>[x] Send slides</p><p>[x] Send slides deck</p>",
    });

    await toggleTaskStatus(byId("b1"));
    expect(t.sent.find((s) => s.cmd === "update_action_item_status")?.args).toEqual({ lectureId: "L1", task: "From meeting", status: "done" });

    await toggleTaskStatus(byId("task_custom_1"));
    expect(JSON.parse(localStorage.getItem(kCustomTasksKey)!)[0].status).toBe("done");

    const before = t.commands().length;
    await toggleTaskStatus(byId("b2"));
    expect(t.commands().length).toBe(before);
    expect(byId("b2").status).toBe("done");
  });

  it("keeps the list it shows when a write-back fails", async () => {
    t.on("get_all_action_items", [{ id: "b1", lectureId: "L1", task: "x" }]).on("get_workspace_notes", []).on("update_action_item_status", rejecting("Database error"));
    await useGlobalTaskStore.getState().load();
    await useGlobalTaskStore.getState().toggleTaskStatus(useGlobalTaskStore.getState().tasks[0]);
    expect(useGlobalTaskStore.getState().tasks[0].status).toBe("done");
  });
});

describe("calendar store", () => {
  const feed = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260725T140000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\nEND:VCALENDAR";
  const address = "https://calendar.example/private-abc123/basic.ics";

  beforeEach(() => {
    useCalendarStore.setState({ events: [], isConnected: false, iCalUrl: null, accessToken: null, isSyncing: false, syncError: null, calendarEmail: null });
  });

  it("connects with the address kept only in the credential store", async () => {
    t.on("fetch_ical_feed", feed).on("settings_set_provider_token", null);
    await useCalendarStore.getState().connectGoogleCalendar("Google Calendar", address);
    expect(t.sent.find((s) => s.cmd === "settings_set_provider_token")?.args).toEqual({ input: { provider_id: kIcalTokenId, token: address } });
    expect(useCalendarStore.getState()).toMatchObject({ isConnected: true, iCalUrl: address, calendarEmail: "Google Calendar" });
    expect(useCalendarStore.getState().events.map((e) => e.title)).toEqual(["Standup"]);
    expect(localStorage.getItem(kCalendarStorageKey)).not.toContain("private-abc123");
  });

  it("fails to connect when the credential store refuses the address", async () => {
    t.on("fetch_ical_feed", feed).on("settings_set_provider_token", rejecting("Keyring error: no Secret Service"));
    await expect(useCalendarStore.getState().connectGoogleCalendar("Google Calendar", address)).rejects.toBe("Keyring error: no Secret Service");
    expect(useCalendarStore.getState()).toMatchObject({ isConnected: false, syncError: "Keyring error: no Secret Service", isSyncing: false });
  });

  it("keeps the address out of the error, the log and the stored slice when a sync fails", async () => {
    useCalendarStore.setState({ isConnected: true, iCalUrl: address });
    t.on("fetch_ical_feed", rejecting(`Network error: could not reach ${address} (${encodeURIComponent(address)})`));
    const logged = vi.spyOn(console, "error");
    await useCalendarStore.getState().syncNow();
    const { syncError } = useCalendarStore.getState();
    expect(syncError).toContain("Network error: could not reach");
    expect(syncError).not.toContain("private-abc123");
    expect(JSON.stringify(logged.mock.calls)).not.toContain("private-abc123");
    expect(localStorage.getItem(kCalendarStorageKey)).not.toContain("private-abc123");
  });

  it("sends one request for two syncNow calls while the first runs", async () => {
    useCalendarStore.setState({ isConnected: true, iCalUrl: address });
    const answer = deferred<string>();
    t.on("fetch_ical_feed", () => answer.promise);
    const first = useCalendarStore.getState().syncNow();
    const second = useCalendarStore.getState().syncNow();
    await second;
    answer.resolve(feed);
    await first;
    expect(t.commands().filter((c) => c === "fetch_ical_feed")).toHaveLength(1);
    expect(useCalendarStore.getState().events.map((e) => e.title)).toEqual(["Standup"]);
    // Once done, the next call syncs again.
    await useCalendarStore.getState().syncNow();
    expect(t.commands().filter((c) => c === "fetch_ical_feed")).toHaveLength(2);
  });

  it("sends nothing from syncNow while a sign-in attempt waits", async () => {
    vi.useFakeTimers();
    useCalendarStore.setState({ iCalUrl: address });
    t.on("google_auth_url", "https://accounts.example/auth").on("plugin:opener|open_url", null).on("fetch_ical_feed", feed);
    const attempt = useCalendarStore.getState().connectGoogleCalendarOAuth().catch((e) => e);
    await useCalendarStore.getState().syncNow();
    expect(t.commands()).not.toContain("fetch_ical_feed");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await attempt).toBe("Google sign-in timed out. Please try again.");
    await useCalendarStore.getState().syncNow();
    expect(t.commands()).toContain("fetch_ical_feed");
  });
});

describe("calendar events with a Google token", () => {
  it("inserts, patches and deletes through the Calendar API; local changes stay when it refuses", async () => {
    useCalendarStore.setState({ events: [], accessToken: "ya29.tok", iCalUrl: null, isSyncing: false });
    t.on("fetch_url_with_auth", JSON.stringify({ items: [] }));
    const calls: Array<{ method: string; url: string; auth: string; type?: string; body?: unknown }> = [];
    let status = 200;
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      calls.push({ method: String(init.method), url, auth: headers.Authorization, type: headers["Content-Type"], body: init.body ? JSON.parse(String(init.body)) : undefined });
      return new Response(status === 204 ? null : "{}", { status });
    });
    try {
      await useCalendarStore.getState().addEvent({ title: "Exam prep", dateStr: "2026-07-25", startTime: "2:00 PM", type: "google", reminderMinutes: null });
      const [insert] = calls;
      expect(insert).toMatchObject({ method: "POST", url: "https://www.googleapis.com/calendar/v3/calendars/primary/events", auth: "Bearer ya29.tok", type: "application/json" });
      const body = insert.body as { summary: string; description: string; start: { dateTime: string }; end: { dateTime: string }; reminders: unknown };
      expect(body).toMatchObject({ summary: "Exam prep", description: "", reminders: { useDefault: true } });
      expect(new Date(body.end.dateTime).getTime() - new Date(body.start.dateTime).getTime()).toBe(3_600_000);
      expect(new Date(body.start.dateTime).getHours()).toBe(14);
      expect(t.commands()).toContain("fetch_url_with_auth");

      const id = useCalendarStore.getState().events[0]?.id ?? "";
      useCalendarStore.setState({ events: [{ id: "g/1", title: "Old", dateStr: "2026-07-25", startTime: "9:00 AM", endTime: "9:30 AM", type: "google" }] });
      status = 403;
      await useCalendarStore.getState().editEvent("g/1", { title: "New", reminderMinutes: 15 });
      expect(calls[1]).toMatchObject({ method: "PATCH", url: "https://www.googleapis.com/calendar/v3/calendars/primary/events/g%2F1", body: { summary: "New", reminders: { useDefault: false, overrides: [{ method: "popup", minutes: 15 }] } } });
      expect(useCalendarStore.getState().events[0].title).toBe("New");
      await useCalendarStore.getState().editEvent("unknown", { title: "x" });
      expect(calls).toHaveLength(2);

      status = 204;
      await useCalendarStore.getState().deleteEvent("g/1");
      expect(calls[2]).toMatchObject({ method: "DELETE", url: "https://www.googleapis.com/calendar/v3/calendars/primary/events/g%2F1", auth: "Bearer ya29.tok" });
      expect(calls[2].type).toBeUndefined();
      expect(useCalendarStore.getState().events).toEqual([]);
      expect(id).toMatch(/^evt_\d+$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("command center", () => {
  beforeEach(() => {
    useCommandCenterStore.setState({ context: kStartContext, history: [], isAiStreaming: false, activeResponse: "", query: "" });
    useLectureStore.setState({ lectures: [] });
  });

  it("sends the context and study data, collects chunks (not a conversation's) until 2 s after the reply", async () => {
    vi.useFakeTimers();
    useCommandCenterStore.getState().setContext({ type: "lecture", title: "Graphs", course: "CS 101", lectureId: "L1", selectedText: "edge" });
    useLectureStore.setState({ lectures: [{ id: "L1", title: "Graphs", createdAt: "2026-01-01", courseLabel: "CS 101" }] });
    t.on("flashcards_due", [{ front: "What is a node?", back: "A vertex" }])
      .on("dashboard_summary", { todayActivityCount: 2 })
      .on("summary_get", "Summary text ".repeat(200))
      .on("transcript_get", "")
      .on("ai_chat_send", () => {
        t.emit("ai_chat_chunk", { chunk: "Hello ", references: [] });
        t.emit("ai_chat_chunk", { chunk: "NOT MINE", conversationId: "c9" });
        return null;
      });
    const run = useCommandCenterStore.getState().submitQuery("Explain this", "Explain Selection");
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(t.commands()).toContain("ai_chat_send"));
    const args = t.sent.find((s) => s.cmd === "ai_chat_send")!.args as { input: { prompt: string; history: unknown[]; lectureId: string } };
    expect(args.input.history).toEqual([]);
    expect(args.input.lectureId).toBe("L1");
    const prompt = args.input.prompt;
    expect(prompt.startsWith('Explain this\n\n[Context: LECTURE - Graphs (CS 101)]\n[Selected Text: "edge"]')).toBe(true);
    expect(prompt).toContain('  1. Q: "What is a node?" | A: "A vertex"');
    expect(prompt).toContain('  1. "Graphs" (CS 101)');
    expect(prompt).toContain("- Total Lectures: 1, Today Activity: 2");
    const summaryBlock = /\[Active Lecture Summary Context:\n([\s\S]*)\n\]$/.exec(prompt);
    expect(summaryBlock?.[1]).toHaveLength(1500);
    expect(t.sent.find((s) => s.cmd === "flashcards_due")?.args).toEqual({});

    expect(useCommandCenterStore.getState()).toMatchObject({ activeResponse: "Hello ", isAiStreaming: false, activeResponseTitle: "Explain Selection — Graphs" });
    await vi.advanceTimersByTimeAsync(1_900);
    t.emit("search://summary-chunk", { chunk: "world" });
    expect(useCommandCenterStore.getState().activeResponse).toBe("Hello world");
    await vi.advanceTimersByTimeAsync(200);
    await run;
    t.emit("ai_chat_chunk", { chunk: " late" });
    expect(useCommandCenterStore.getState().activeResponse).toBe("Hello world");
    expect(useCommandCenterStore.getState().history[0]).toMatchObject({ query: "Explain this", contextType: "lecture", response: "Hello world" });
  });

  it("answers locally when the AI sends nothing, and keeps 20 history entries", async () => {
    vi.useFakeTimers();
    useCommandCenterStore.setState({
      context: { type: "home" },
      history: Array.from({ length: kHistoryLimit }, (_, i) => ({ id: String(i), query: `q${i}`, contextType: "home", response: "", timestamp: i })),
    });
    t.on("flashcards_due", []).on("dashboard_summary", rejecting("x")).on("ai_chat_send", rejecting("No AI provider")).on("summarize_search_results", rejecting("also down"));
    const run = useCommandCenterStore.getState().submitQuery("What is due today?");
    await vi.advanceTimersByTimeAsync(2_500);
    await run;
    const { activeResponse, history } = useCommandCenterStore.getState();
    expect(activeResponse).toContain("All your flashcards are currently up to date! 🎉");
    expect(t.sent.find((s) => s.cmd === "summarize_search_results")?.args.results).toEqual([]);
    expect(history).toHaveLength(kHistoryLimit);
    expect(history[0].query).toBe("What is due today?");
    expect(history.at(-1)!.query).toBe("q18");
  });

  it("refuses a blank request and a second one while the first waits", async () => {
    await useCommandCenterStore.getState().submitQuery("   ");
    useCommandCenterStore.setState({ isAiStreaming: true });
    await useCommandCenterStore.getState().submitQuery("hello");
    expect(t.commands()).toEqual([]);
  });
});

describe("search palette store", () => {
  const hits = (...ids: string[]) => ({ bestOverall: ids.map((id) => ({ entityType: "lecture", entityId: id, title: id })), resultsByType: {}, totalCounts: {} });

  beforeEach(() => {
    useSearchPaletteStore.getState().close();
    useSearchPaletteStore.setState({ filters: {}, sort: "relevance", suggestions: [], history: [] });
  });

  it("searches once the typing pauses, with the filter and no cursor", async () => {
    vi.useFakeTimers();
    t.on("universal_search", hits("a")).on("get_search_suggestions", []);
    for (const text of ["g", "gr", "gra", "grap"]) useSearchPaletteStore.getState().setQuery(text);
    await vi.advanceTimersByTimeAsync(kSearchPauseMs - 1);
    expect(t.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sent.filter((s) => s.cmd === "universal_search").map((s) => s.args)).toEqual([
      { query: "grap", filters: {}, sort: "relevance", limitPerType: 10 },
    ]);
    expect(t.sent.filter((s) => s.cmd === "get_search_suggestions").map((s) => s.args)).toEqual([{ partialQuery: "grap" }]);
  });

  it("sends the search before the store's change that shows the spinner", async () => {
    t.on("universal_search", hits("a"));
    const sentWhenLoading: string[][] = [];
    const off = useSearchPaletteStore.subscribe((state, before) => {
      if (state.isLoading && !before.isLoading) sentWhenLoading.push(t.commands());
    });
    useSearchPaletteStore.setState({ query: "fourier" });
    await useSearchPaletteStore.getState().executeSearch();
    off();
    expect(sentWhenLoading).toEqual([["universal_search"]]);
    expect(useSearchPaletteStore.getState()).toMatchObject({ isLoading: false, error: null });
  });

  it("never lets an older answer replace a newer one", async () => {
    const slow = deferred<unknown>();
    const slowSuggest = deferred<unknown>();
    let n = 0;
    t.on("universal_search", () => (n++ === 0 ? slow.promise : hits("new")));
    let m = 0;
    t.on("get_search_suggestions", () => (m++ === 0 ? slowSuggest.promise : [{ text: "newer" }]));
    useSearchPaletteStore.setState({ query: "old" });
    const first = useSearchPaletteStore.getState().executeSearch();
    const firstSuggest = useSearchPaletteStore.getState().fetchSuggestions("old");
    useSearchPaletteStore.setState({ query: "new" });
    await useSearchPaletteStore.getState().executeSearch();
    await useSearchPaletteStore.getState().fetchSuggestions("new");
    slow.resolve(hits("old"));
    slowSuggest.resolve([{ text: "older" }]);
    await first;
    await firstSuggest;
    expect(useSearchPaletteStore.getState().results?.bestOverall?.map((h) => h.entityId)).toEqual(["new"]);
    expect(useSearchPaletteStore.getState().suggestions).toEqual([{ text: "newer" }]);
  });

  it("drops a late failure, and anything outstanding once cleared", async () => {
    const slow = deferred<unknown>();
    t.on("universal_search", () => slow.promise);
    useSearchPaletteStore.setState({ query: "x" });
    const pending = useSearchPaletteStore.getState().executeSearch();
    useSearchPaletteStore.getState().clear();
    slow.reject("Search error");
    await pending;
    expect(useSearchPaletteStore.getState()).toMatchObject({ results: null, error: null, isLoading: false });
  });

  it("shows a failure of the latest search as the error with no hits", async () => {
    t.on("universal_search", rejecting("Search index unavailable"));
    useSearchPaletteStore.setState({ query: "x", results: hits("a") });
    await useSearchPaletteStore.getState().executeSearch();
    expect(useSearchPaletteStore.getState()).toMatchObject({ results: null, error: "Search index unavailable" });
  });

  it("a chip with an empty query only sets the filter; All removes the key", async () => {
    t.on("universal_search", hits());
    useSearchPaletteStore.getState().setFilters({ entityTypes: ["note"] });
    expect(t.commands()).toEqual([]);
    useSearchPaletteStore.setState({ query: "x" });
    useSearchPaletteStore.getState().setFilters({ entityTypes: undefined });
    await flush();
    expect(t.sent.at(-1)!.args.filters).toEqual({});
  });

  it("a rejected history leaves no recent list", async () => {
    useSearchPaletteStore.setState({ history: [{ id: "h", query: "stale" }] });
    t.on("list_search_history", rejecting("Command list_search_history not found"));
    useSearchPaletteStore.getState().open();
    await flush();
    expect(useSearchPaletteStore.getState().history).toEqual([{ id: "h", query: "stale" }]);
  });
});
