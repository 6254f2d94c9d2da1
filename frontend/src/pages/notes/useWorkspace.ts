// The notes workspace's state: the item list (workspace notes and meetings), the folders, and
// the operations the list and the item view call. Edits show in the list at once and are
// saved 400 ms after the last one; the save timers belong to the page, so a save still goes
// out after the item view (or the page) has closed.
//
// A meeting's notes are saved only once the item view has read them from the program, or the
// user has edited them, so notes that were never shown are never overwritten.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type Folder, type Lecture } from "../../lib/api";
import { earlyAnswerAtHand, takeEarly } from "../../lib/bridge/early";
import { errorText } from "../../lib/errors";
import { useLectureStore } from "../../stores/lectures";
import { cacheMarkHeld, cacheWrite, localCopies } from "./cache";
import {
  applyPatch,
  lectureToItem,
  mergeItems,
  noteToItem,
  kTrashTag,
  withFolderTag,
  type ItemPatch,
  type WorkspaceItem,
  type WorkspaceNote,
} from "./items";

export const kSaveDelayMs = 400;

// Fields a save stores: a patch of none of them changes only the page's list.
const kStoredNoteFields = ["title", "content", "isPinned", "tags", "folderId"] as const;
const kStoredMeetingFields = ["title", "content", "folderId"] as const;

function storesSomething(item: WorkspaceItem, patch: ItemPatch): boolean {
  const fields = item.isMeeting ? kStoredMeetingFields : kStoredNoteFields;
  return fields.some((f) => f in patch);
}

function logFailure(what: string, error: unknown) {
  console.error(what, errorText(error));
}

async function settled<T>(promise: Promise<T>, fallback: T, what: string): Promise<T> {
  try {
    return await promise;
  } catch (e) {
    logFailure(what, e);
    return fallback;
  }
}

export interface Workspace {
  items: WorkspaceItem[];
  folders: Folder[];
  loaded: boolean;
  load: () => Promise<void>;
  // `fromProgram`: the values came from the program (stored notes, a reload), so the list takes
  // them without a save.
  updateItem: (id: string, patch: ItemPatch, fromProgram?: boolean) => void;
  // The item view read a meeting's stored notes (any answer, blank or not).
  markNotesRead: (id: string) => void;
  createNote: (title: string, folderId: string | null, extra?: Partial<WorkspaceItem>) => Promise<WorkspaceItem | null>;
  // Replaces a note's folder tags with the tags-only update (the calendar-event match).
  refileNote: (id: string, folderId: string) => void;
  moveMeeting: (id: string, folderId: string | null) => void;
  deleteNoteForever: (id: string) => Promise<boolean>;
  trashMeeting: (id: string) => Promise<boolean>;
  restoreMeeting: (id: string) => Promise<boolean>;
  hardDeleteMeeting: (id: string) => Promise<boolean>;
  deleteVideo: (id: string) => Promise<boolean>;
}

function listOf(notes: unknown, lectures: unknown, now: number): WorkspaceItem[] {
  return mergeItems(
    (Array.isArray(notes) ? (notes as WorkspaceNote[]) : []).map((n) => noteToItem(n, localCopies, now)),
    (Array.isArray(lectures) ? (lectures as Lecture[]) : []).map((l) => lectureToItem(l, localCopies, now)),
  );
}

// The list as the window's first questions already answered it (./firstQuestions), so the
// first drawing shows it and no load on mount is needed; the answers are taken.
function firstList(): { items: WorkspaceItem[]; folders: Folder[] } | null {
  const notes = earlyAnswerAtHand<WorkspaceNote[]>("get_workspace_notes", {});
  const folders = earlyAnswerAtHand<Folder[]>("folders_list", {});
  const lectures = earlyAnswerAtHand<Lecture[]>("lectures_list", {});
  if (notes === undefined || folders === undefined || lectures === undefined) return null;
  for (const cmd of ["get_workspace_notes", "folders_list", "lectures_list"]) void takeEarly(cmd, {});
  return { items: listOf(notes, lectures, Date.now()), folders: Array.isArray(folders) ? folders : [] };
}

export function useWorkspace(): Workspace {
  const [first] = useState(firstList);
  const [items, setItems] = useState<WorkspaceItem[]>(first?.items ?? []);
  const [folders, setFolders] = useState<Folder[]>(first?.folders ?? []);
  const [loaded, setLoaded] = useState(first !== null);
  const list = useRef<WorkspaceItem[]>(first?.items ?? []);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const notesRead = useRef(new Set<string>());
  const titleChanged = useRef(new Set<string>());
  const folderChanged = useRef(new Set<string>());
  const loads = useRef(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const replaceList = useCallback((next: WorkspaceItem[]) => {
    list.current = next;
    if (live.current) setItems(next);
  }, []);

  const load = useCallback(async () => {
    const load = ++loads.current;
    const [notes, folderList, lectures] = await Promise.all([
      settled(
        takeEarly<WorkspaceNote[]>("get_workspace_notes", {}) ?? (api.getWorkspaceNotes() as Promise<WorkspaceNote[]>),
        [],
        "Failed to load workspace notes:",
      ),
      settled(takeEarly<Folder[]>("folders_list", {}) ?? api.listFolders(), [] as Folder[], "Failed to load folders:"),
      settled(takeEarly<Lecture[]>("lectures_list", {}) ?? api.listLectures(), [] as Lecture[], "Failed to load meetings:"),
    ]);
    if (load !== loads.current) return;
    const merged = listOf(notes, lectures, Date.now());
    // An item whose save is still waiting keeps its edited values: the save takes the item
    // as the list then holds it.
    const pending = new Map(list.current.filter((i) => timers.current.has(i.id)).map((i) => [i.id, i]));
    replaceList(merged.map((i) => pending.get(i.id) ?? i));
    if (live.current) {
      setFolders(Array.isArray(folderList) ? folderList : []);
      setLoaded(true);
    }
  }, [replaceList]);

  const save = useCallback(async (id: string) => {
    timers.current.delete(id);
    const item = list.current.find((i) => i.id === id);
    if (!item) return;
    if (!item.isMeeting) {
      try {
        await api.updateWorkspaceNote(id, item.title, item.content, item.isPinned, item.tags);
      } catch (e) {
        logFailure("Failed to update note in database", e);
      }
      return;
    }
    const rename = titleChanged.current.has(id);
    const move = folderChanged.current.has(id);
    titleChanged.current.delete(id);
    folderChanged.current.delete(id);
    if (notesRead.current.has(id)) {
      const content = item.content;
      try {
        const sent = api.updateNotes(id, content);
        cacheWrite("draft", id, content, false);
        await sent;
        cacheMarkHeld("draft", id, content);
      } catch (e) {
        logFailure("Failed to update note in database", e);
      }
    }
    if (rename) {
      try {
        await api.updateLecture({ id, title: item.title });
      } catch (e) {
        logFailure("Failed to update note in database", e);
      }
    }
    if (move) {
      try {
        await api.moveLectures([id], item.folderId);
        void useLectureStore.getState().fetchLectures();
      } catch (e) {
        logFailure("Failed to update note in database", e);
      }
    }
  }, []);

  const updateItem = useCallback(
    (id: string, patch: ItemPatch, fromProgram = false) => {
      const item = list.current.find((i) => i.id === id);
      if (!item) return;
      const next = applyPatch(item, patch, Date.now());
      replaceList(list.current.map((i) => (i.id === id ? next : i)));
      if ("content" in patch) notesRead.current.add(id);
      if (fromProgram || !storesSomething(item, patch)) return;
      if (patch.title) titleChanged.current.add(id);
      if ("folderId" in patch) folderChanged.current.add(id);
      const waiting = timers.current.get(id);
      if (waiting) clearTimeout(waiting);
      timers.current.set(
        id,
        setTimeout(() => void save(id), kSaveDelayMs),
      );
    },
    [replaceList, save],
  );

  const markNotesRead = useCallback((id: string) => {
    notesRead.current.add(id);
  }, []);

  const createNote = useCallback(
    async (title: string, folderId: string | null, extra: Partial<WorkspaceItem> = {}) => {
      let note: WorkspaceNote;
      try {
        note = (await api.createWorkspaceNote(title, "")) as WorkspaceNote;
      } catch (e) {
        logFailure("Failed to create note:", e);
        return null;
      }
      const folder = folderId && folderId !== kTrashTag ? folderId : null;
      const now = Date.now();
      const item: WorkspaceItem = {
        ...noteToItem({ ...note, title: note?.title ?? title, content: note?.content ?? "" }, localCopies, now),
        ...extra,
      };
      if (!item.id) return null;
      if (folder) {
        item.tags = withFolderTag(item.tags, folder);
        item.folderId = folder;
        api.updateWorkspaceNote(item.id, undefined, undefined, undefined, item.tags).catch((e) =>
          logFailure("Failed to file the note into its folder:", e),
        );
      }
      replaceList([item, ...list.current.filter((i) => i.id !== item.id)]);
      return item;
    },
    [replaceList],
  );

  const refileNote = useCallback(
    (id: string, folderId: string) => {
      const item = list.current.find((i) => i.id === id);
      if (!item) return;
      const tags = withFolderTag(item.tags, folderId);
      replaceList(list.current.map((i) => (i.id === id ? { ...i, tags, folderId } : i)));
      api.updateWorkspaceNote(id, undefined, undefined, undefined, tags).catch((e) =>
        logFailure("Failed to file the note into its folder:", e),
      );
    },
    [replaceList],
  );

  const moveMeeting = useCallback(
    (id: string, folderId: string | null) => {
      const item = list.current.find((i) => i.id === id);
      if (!item) return;
      replaceList(list.current.map((i) => (i.id === id ? applyPatch(i, { folderId }, i.updatedAt) : i)));
      api
        .moveLectures([id], folderId)
        .then(() => useLectureStore.getState().fetchLectures())
        .catch((e) => logFailure("Failed to move the meeting:", e));
    },
    [replaceList],
  );

  const forget = useCallback((id: string) => {
    const waiting = timers.current.get(id);
    if (waiting) clearTimeout(waiting);
    timers.current.delete(id);
  }, []);

  const deleteNoteForever = useCallback(
    async (id: string) => {
      try {
        await api.deleteWorkspaceNote(id);
      } catch (e) {
        logFailure("Failed to delete note:", e);
        return false;
      }
      forget(id);
      replaceList(list.current.filter((i) => i.id !== id));
      return true;
    },
    [forget, replaceList],
  );

  // A meeting operation, then the list again; a failure leaves the list as it was.
  const meetingOp = useCallback(
    (send: (id: string) => Promise<unknown>, what: string) => async (id: string) => {
      try {
        await send(id);
      } catch (e) {
        logFailure(what, e);
        return false;
      }
      void load();
      return true;
    },
    [load],
  );

  return {
    items,
    folders,
    loaded,
    load,
    updateItem,
    markNotesRead,
    createNote,
    refileNote,
    moveMeeting,
    deleteNoteForever,
    trashMeeting: meetingOp((id) => api.deleteLectures([id]), "Failed to trash meeting:"),
    restoreMeeting: meetingOp((id) => api.restoreLectures([id]), "Failed to restore meeting:"),
    hardDeleteMeeting: meetingOp((id) => {
      forget(id);
      return api.hardDeleteLectures([id]);
    }, "Failed to delete meeting:"),
    deleteVideo: meetingOp((id) => api.deleteVideoAsset(id), "Failed to delete video:"),
  };
}
