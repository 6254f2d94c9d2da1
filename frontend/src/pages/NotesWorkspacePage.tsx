// The notes workspace ("/notes"): workspace notes and recorded meetings in one list, or one
// of them open in the item view. The address decides what shows: `noteId` (the open item),
// `folderId` (a folder, or "system:trash"), and `eventTitle` with `eventTime` and `eventDate`
// (notes for a calendar event). Address changes replace the history entry.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router-dom";
import { useToast } from "../components/shell/Toasts";
import { useLearningContext } from "../stores/commandCenter";
import { useLectureStore } from "../stores/lectures";
import {
  eventMatch,
  eventNoteTitle,
  findItem,
  itemsForFolder,
  kTrashTag,
  type ItemPatch,
  type WorkspaceItem,
} from "./notes/items";
import { NotesList } from "./notes/NotesList";
import { NoteView } from "./notes/NoteView";
import { useWorkspace } from "./notes/useWorkspace";

export function NotesWorkspacePage() {
  const [query, setQuery] = useSearchParams();
  const { showToast } = useToast();
  const workspace = useWorkspace();
  const { items, folders, loaded, load, updateItem } = workspace;
  const noteId = query.get("noteId");
  const folderParam = query.get("folderId");
  const eventTitle = query.get("eventTitle");
  const reloadedFor = useRef<string | null>(null);
  const eventHandled = useRef<string | null>(null);
  const queryRef = useRef(query);
  queryRef.current = query;

  const changeQuery = useCallback(
    (change: (q: URLSearchParams) => void) => {
      const next = new URLSearchParams(queryRef.current);
      change(next);
      queryRef.current = next;
      setQuery(next, { replace: true });
    },
    [setQuery],
  );

  // The store's folder follows the address. A folder chosen elsewhere without the address (the
  // user menu's "Trash" sets only the store and opens "/notes") is written into the address.
  const storeFolder = useLectureStore((s) => s.selectedFolderId);
  const agreed = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const param = folderParam ?? null;
    const chosenElsewhere =
      storeFolder !== null && storeFolder !== param && (agreed.current === undefined ? !param : storeFolder !== agreed.current);
    if (chosenElsewhere) {
      agreed.current = storeFolder;
      changeQuery((q) => q.set("folderId", storeFolder));
      return;
    }
    agreed.current = param;
    if (storeFolder !== param) useLectureStore.getState().setSelectedFolderId(param);
  }, [folderParam, storeFolder, changeQuery]);
  const activeFolder = folderParam;

  // The list, unless the window's first questions already brought it.
  const [loadedAtStart] = useState(loaded);
  useEffect(() => {
    if (!loadedAtStart) void load();
  }, [load, loadedAtStart]);

  const selected = useMemo(() => findItem(items, noteId), [items, noteId]);

  // A `noteId` the list does not hold (a lecture recorded just now): one more load for it.
  useEffect(() => {
    if (!noteId || !loaded || selected || reloadedFor.current === noteId) return;
    reloadedFor.current = noteId;
    void load();
  }, [noteId, loaded, selected, load]);

  const selectItem = useCallback(
    (id: string | null) =>
      changeQuery((q) => {
        if (id) q.set("noteId", id);
        else q.delete("noteId");
      }),
    [changeQuery],
  );

  const selectFolder = useCallback(
    (id: string | null) => {
      useLectureStore.getState().setSelectedFolderId(id);
      changeQuery((q) => {
        q.delete("noteId");
        if (id) q.set("folderId", id);
        else q.delete("folderId");
      });
    },
    [changeQuery],
  );

  const folderName = (id: string | null) => folders.find((f) => f.id === id)?.name;

  const createNote = useCallback(async () => {
    const item = await workspace.createNote("Untitled Note", activeFolder);
    if (item) selectItem(item.id);
  }, [workspace, activeFolder, selectItem]);

  // Notes for a calendar event, once per event title: an item whose title contains it, else a
  // new note.
  useEffect(() => {
    if (!eventTitle || !loaded || eventHandled.current === eventTitle) return;
    eventHandled.current = eventTitle;
    const target = activeFolder && activeFolder !== kTrashTag ? activeFolder : null;
    const match = eventMatch(items, eventTitle);
    if (match) {
      if (target && match.folderId !== target) {
        if (match.isMeeting) workspace.moveMeeting(match.id, target);
        else workspace.refileNote(match.id, target);
      }
      selectItem(match.id);
      return;
    }
    const eventTime = query.get("eventTime") || "12:00 PM";
    const eventDate = query.get("eventDate") || "Friday";
    void workspace.createNote(eventNoteTitle(eventTitle), target, { eventTime, eventDate }).then((item) => {
      if (item) selectItem(item.id);
    });
  }, [eventTitle, loaded, items, activeFolder, query, workspace, selectItem]);

  const trashItem = useCallback(
    async (item: WorkspaceItem) => {
      if (item.isMeeting) {
        const wasOpen = selected?.id === item.id;
        if (await workspace.trashMeeting(item.id)) if (wasOpen) selectItem(null);
        return;
      }
      if (!item.tags.includes(kTrashTag)) updateItem(item.id, { tags: [...item.tags, kTrashTag] });
      if (selected?.id === item.id) selectItem(null);
    },
    [workspace, updateItem, selected, selectItem],
  );

  const restoreItem = useCallback(
    (item: WorkspaceItem) => {
      if (item.isMeeting) void workspace.restoreMeeting(item.id);
      else updateItem(item.id, { tags: item.tags.filter((t) => t !== kTrashTag) });
    },
    [workspace, updateItem],
  );

  const deleteForever = useCallback(
    async (item: WorkspaceItem) => {
      const wasOpen = selected?.id === item.id;
      const done = item.isMeeting
        ? await workspace.hardDeleteMeeting(item.id)
        : await workspace.deleteNoteForever(item.id);
      if (done && wasOpen) selectItem(null);
    },
    [workspace, selected, selectItem],
  );

  const refresh = useCallback(async () => {
    try {
      await load();
      showToast("Notes & workspace refreshed", "success");
    } catch (e) {
      console.error("Failed to refresh notes workspace", e);
    }
  }, [load, showToast]);

  const activeName = activeFolder === kTrashTag ? "Trash" : folderName(activeFolder);
  const subtitle = selected
    ? `Editing: ${selected.title}`
    : activeFolder && activeName
      ? `Folder: ${activeName}`
      : "Notes";
  useLearningContext({
    type: "notes",
    title: selected?.title ?? "Notes Workspace",
    subtitle,
    noteId: selected?.id,
  });

  if (selected) {
    const viewFolderName = selected.folderId
      ? (folderName(selected.folderId) ?? "Folder")
      : (activeName ?? "All Notes");
    return (
      <NoteView
        key={selected.id}
        item={selected}
        folders={folders}
        folderName={viewFolderName}
        onBack={() => {
          selectItem(null);
          void load();
        }}
        onUpdate={(patch: ItemPatch, fromProgram?: boolean) => updateItem(selected.id, patch, fromProgram)}
        onNotesRead={() => workspace.markNotesRead(selected.id)}
        onDelete={() => void trashItem(selected)}
        onDeleteVideo={() => {
          void workspace.deleteVideo(selected.id);
        }}
      />
    );
  }

  return (
    <NotesList
      items={itemsForFolder(items, activeFolder)}
      folders={folders}
      activeFolderId={activeFolder}
      onSelectFolder={selectFolder}
      onSelectItem={selectItem}
      onUpdate={updateItem}
      onCreate={() => void createNote()}
      onTrash={(item) => void trashItem(item)}
      onRestore={restoreItem}
      onDeleteForever={(item) => void deleteForever(item)}
      onRestoreRecording={(id) => workspace.restoreMeeting(id)}
      onDeleteRecording={(id) => workspace.hardDeleteMeeting(id)}
      onRefresh={refresh}
    />
  );
}
