// The library ("/lectures"): every lecture as cards or a dated list, narrowed by the system
// view (all, archive, trash), a selected folder, the `view` query (bookmarks) and a search.
// Lectures can be edited, filed into folders, bookmarked, archived, trashed and exported.
import {
  FolderPlus,
  LayoutGrid,
  List,
  ListChecks,
  Plus,
  RefreshCw,
  Sparkles,
  Trash2,
  Upload,
  X,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { useToast } from "../../components/shell/Toasts";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { SearchField } from "../../components/ui/search-field";
import type { Folder, Lecture } from "../../lib/api";
import { cn } from "../../lib/cn";
import { errorText } from "../../lib/errors";
import { pickFile } from "../../lib/shell";
import { showConfirm } from "../../stores/confirm";
import { useFolderStore } from "../../stores/folders";
import { useLectureStore } from "../../stores/lectures";
import { AddLecturesDialog } from "./AddLecturesDialog";
import { exportLecturesAsMarkdown } from "./exportLectures";
import { LectureDetailsDialog } from "./LectureDetailsDialog";
import { LectureCard, LectureRow } from "./LectureItems";
import { LectureDatedList, LectureGrid, ScrollShield, useScrollingFlag } from "./LectureList";
import type { LectureActions } from "./LectureMenu";
import { MoveDialog } from "./MoveDialog";
import { MultiSelectBar } from "./MultiSelectBar";
import { lectureFilterJson, plural, rangeBetween, shownLectures, type LibraryView } from "./shown";

export const kMinSpinMs = 500;

// Every folder once: the flat list, then any folder only the tree knows.
function allFolders(folders: Folder[], tree: Array<{ folder: Folder; children?: unknown[] }>): Folder[] {
  const seen = new Set<string>();
  const out: Folder[] = [];
  const visit = (folder: Folder) => {
    if (seen.has(folder.id)) return;
    seen.add(folder.id);
    out.push(folder);
  };
  folders.forEach(visit);
  const walk = (nodes: Array<{ folder: Folder; children?: unknown[] }>) => {
    for (const node of nodes) {
      visit(node.folder);
      walk((node.children ?? []) as Array<{ folder: Folder; children?: unknown[] }>);
    }
  };
  walk(tree);
  return out;
}

function EmptyState({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 py-24 text-center" data-testid="empty-state">
      <p className="text-lg font-semibold">{title}</p>
      <p className="text-sm text-muted-foreground">{text}</p>
      {children}
    </div>
  );
}

export function LibraryPage() {
  const [query, setQuery] = useSearchParams();
  const navigate = useNavigate();
  const { showToast } = useToast();
  const lectures = useLectureStore((s) => s.lectures);
  const trash = useLectureStore((s) => s.trash);
  const listError = useLectureStore((s) => s.error);
  const listLoaded = useLectureStore((s) => s.listLoaded);
  const storeView = useLectureStore((s) => s.systemView);
  const selectedFolderId = useLectureStore((s) => s.selectedFolderId);
  const folderList = useFolderStore((s) => s.folders);
  const folderTree = useFolderStore((s) => s.folderTree);
  const folders = useMemo(() => allFolders(folderList, folderTree), [folderList, folderTree]);

  const viewParam = query.get("view");
  const folderParam = query.get("folderId");
  const systemView: LibraryView = viewParam === "trash" || viewParam === "archive" ? viewParam : storeView;
  const bookmarks = viewParam === "bookmarks";
  const placeholder = viewParam === "pinned" || viewParam === "collections" ? viewParam : null;
  const folderId = systemView === "all" ? selectedFolderId : null;

  const [mode, setMode] = useState<"grid" | "list">("grid");
  const [search, setSearch] = useState("");
  const [selectMode, setSelectMode] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [detailsId, setDetailsId] = useState<string | null>(null);
  const [moveOpen, setMoveOpen] = useState(false);
  const [addOpen, setAddOpen] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const anchor = useRef<string | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  useScrollingFlag(scrollRef);
  const now = Date.now();

  // A `folderId` in the address selects that folder.
  useEffect(() => {
    if (folderParam && folderParam !== useLectureStore.getState().selectedFolderId)
      useLectureStore.getState().setSelectedFolderId(folderParam);
  }, [folderParam]);

  // The folders once; without them the page still works (no names, no menus of folders).
  useEffect(() => {
    useFolderStore
      .getState()
      .fetchFolders()
      .catch((e) => console.error("Failed to load folders:", errorText(e)));
  }, []);

  const load = useCallback(async () => {
    const store = useLectureStore.getState();
    if (systemView === "trash") await store.fetchTrash();
    else await store.fetchLectures(lectureFilterJson(systemView, folderId));
  }, [systemView, folderId]);

  useEffect(() => {
    void load();
  }, [load]);

  // While the list cannot be loaded (the program gone, or not reached yet), ask again: after
  // 1 s, then twice as long each time up to 15 s. What was shown stays on screen meanwhile.
  const failing = systemView !== "trash" && listError !== null;
  useEffect(() => {
    if (!failing) return;
    let delay = 1000;
    let timer: ReturnType<typeof setTimeout>;
    const again = () => {
      timer = setTimeout(() => {
        delay = Math.min(delay * 2, 15_000);
        void load().finally(() => {
          if (useLectureStore.getState().error !== null) again();
        });
      }, delay);
    };
    again();
    return () => clearTimeout(timer);
  }, [failing, load]);

  const shown = useMemo(
    () => shownLectures({ lectures, trash, view: systemView, folderId, bookmarks, search }),
    [lectures, trash, systemView, folderId, bookmarks, search],
  );
  const byId = useMemo(() => new Map([...lectures, ...trash].map((l) => [l.id, l])), [lectures, trash]);

  const endSelection = useCallback(() => {
    setSelectMode(false);
    setSelected([]);
    setDetailsId(null);
    anchor.current = null;
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") endSelection();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [endSelection]);

  const move = async (ids: string[], target: string | null) => {
    try {
      await useLectureStore.getState().moveLectures(ids, target);
      endSelection();
      const n = ids.length;
      showToast(target ? `Moved ${n} ${plural(n, "meeting", "meetings")} to folder.` : "Removed from folder.", "success");
    } catch (e) {
      showToast(`Failed to move: ${errorText(e)}`, "error");
    }
  };

  const trashWithUndo = async (ids: string[], text: string) => {
    const store = useLectureStore.getState();
    await store.trashLectures(ids);
    showToast(text, "info", { label: "Undo", onClick: () => void useLectureStore.getState().restoreLectures(ids) });
  };

  const actions: LectureActions = {
    open: (l) => navigate(`/lectures/${encodeURIComponent(l.id)}`),
    move: (ids, target) => void move(ids, target),
    toggleFavorite: (l) => void useLectureStore.getState().setFavorite([l.id], !l.isFavorite),
    toggleArchived: (l) => void useLectureStore.getState().setArchived([l.id], !l.isArchived),
    trash: (l) => void trashWithUndo([l.id], "Lecture moved to trash."),
  };

  const clickLecture = (lecture: Lecture, shift: boolean) => {
    if (!selectMode) {
      actions.open(lecture);
      return;
    }
    let next: string[];
    if (shift && anchor.current) {
      const range = rangeBetween(shown, anchor.current, lecture.id);
      next = [...selected, ...range.filter((id) => !selected.includes(id))];
    } else {
      next = selected.includes(lecture.id) ? selected.filter((id) => id !== lecture.id) : [...selected, lecture.id];
    }
    anchor.current = lecture.id;
    setSelected(next);
    setDetailsId(next.length === 1 ? next[0] : null);
  };

  const refresh = async () => {
    setRefreshing(true);
    const started = Date.now();
    try {
      const [folderLoad] = await Promise.allSettled([useFolderStore.getState().fetchFolders(), load()]);
      if (folderLoad.status === "rejected") throw folderLoad.reason;
      const listError = systemView === "trash" ? null : useLectureStore.getState().error;
      if (listError) throw listError;
      showToast("Meetings refreshed", "success");
    } catch (e) {
      showToast(`Refresh failed: ${errorText(e)}`, "error");
    } finally {
      setTimeout(() => setRefreshing(false), Math.max(0, kMinSpinMs - (Date.now() - started)));
    }
  };

  const exportSelection = async () => {
    const chosen = selected.map((id) => byId.get(id)).filter((l): l is Lecture => !!l);
    const n = chosen.length;
    endSelection();
    showToast(`Preparing export for ${n} ${plural(n, "meeting", "meetings")}...`, "info");
    try {
      await exportLecturesAsMarkdown(chosen);
      showToast(`Exported ${n} ${plural(n, "meeting", "meetings")} to Markdown!`, "success");
    } catch (e) {
      showToast(`Failed to export: ${errorText(e)}`, "error");
    }
  };

  const newFolder = async () => {
    const name = window.prompt("Enter new folder name:");
    if (!name?.trim()) return;
    try {
      await useFolderStore.getState().createFolder(name.trim());
    } catch (e) {
      showToast(`Error: ${errorText(e)}`, "error");
    }
  };

  const importBundle = async () => {
    try {
      const path = await pickFile({ filters: [{ name: "LUMORA Bundle", extensions: ["lumora"] }] });
      if (!path) return;
      await useFolderStore.getState().importFolder(path);
      await load();
    } catch (e) {
      showToast(`Import error: ${errorText(e)}`, "error");
    }
  };

  const emptyTrash = async () => {
    if (!(await showConfirm("Are you sure you want to permanently delete all trashed lectures?"))) return;
    await useLectureStore.getState().emptyTrash();
  };

  const clearFolder = () => {
    useLectureStore.getState().setSelectedFolderId(null);
    if (folderParam) {
      const next = new URLSearchParams(query);
      next.delete("folderId");
      setQuery(next, { replace: true });
    }
  };

  const folderName = folderId ? (folders.find((f) => f.id === folderId)?.name ?? "Folder") : null;
  const title = bookmarks
    ? "Bookmarks"
    : folderId
      ? "Folder Meetings"
      : systemView === "all"
        ? "Library"
        : systemView.charAt(0).toUpperCase() + systemView.slice(1);
  const libraryMode = systemView !== "trash";
  const details = detailsId && selected.length === 1 && selected[0] === detailsId ? byId.get(detailsId) : undefined;
  const allSelected = shown.length > 0 && shown.every((l) => selected.includes(l.id));

  const renderProps = (lecture: Lecture) => ({
    lecture,
    folders,
    actions,
    selectMode,
    selected: selected.includes(lecture.id),
    selection: selected,
    onClick: clickLecture,
  });

  let content: ReactNode;
  if (placeholder) {
    content = <EmptyState title="Coming Soon" text={`The ${placeholder} feature is scheduled for Phase 2.`} />;
  } else if (shown.length === 0 && systemView !== "trash" && (listError !== null || !listLoaded)) {
    content =
      listError !== null ? (
        <div className="flex flex-col items-center gap-2 py-24 text-center" role="alert" data-testid="list-error">
          <p className="text-lg font-semibold">Your library could not be loaded</p>
          <p className="text-sm text-muted-foreground">{listError}</p>
          <p className="text-xs text-muted-foreground">Trying again…</p>
        </div>
      ) : (
        <p className="py-24 text-center text-sm text-muted-foreground" role="status">
          Loading…
        </p>
      );
  } else if (shown.length === 0) {
    if (search.trim()) content = <EmptyState title="No results found" text={`No lectures match "${search}"`} />;
    else if (folderId)
      content = (
        <EmptyState
          title="No meetings in this folder yet"
          text="Add existing meetings or recordings to this folder to organize them."
        >
          <button className="btn btn-primary mt-2" onClick={() => setAddOpen(true)}>
            <Plus className="size-4" /> Add Meetings to Folder
          </button>
        </EmptyState>
      );
    else if (bookmarks) content = <EmptyState title="No bookmarks yet" text="Star a lecture to see it here" />;
    else content = <EmptyState title="No lectures yet" text="Start recording from the Chrome extension" />;
  } else if (mode === "grid") {
    content = (
      <LectureGrid
        lectures={shown}
        scrollRef={scrollRef}
        renderCard={(l) => <LectureCard key={l.id} {...renderProps(l)} />}
      />
    );
  } else {
    content = (
      <LectureDatedList
        lectures={shown}
        now={now}
        scrollRef={scrollRef}
        renderRow={(l) => <LectureRow {...renderProps(l)} now={now} />}
      />
    );
  }

  return (
    <div className="flex h-full flex-col">
      <header className="flex flex-wrap items-center gap-2 border-b border-border px-8 py-4">
        {folderId && (
          <span className="badge flex items-center gap-1" data-testid="folder-chip">
            {folderName}
            <button aria-label="Clear folder filter" title="Clear folder filter" onClick={clearFolder}>
              <X className="size-3" />
            </button>
          </span>
        )}
        <h1 className="mr-auto text-2xl font-bold">{title}</h1>
        <SearchField
          label="Search lectures"
          className="w-64"
          placeholder="Search lectures, courses, teachers…"
          value={search}
          onChange={setSearch}
          clearable={false}
        />
        <button
          className="btn btn-ghost"
          aria-label="Refresh meetings and folders"
          title="Refresh meetings and folders"
          onClick={() => void refresh()}
          disabled={refreshing}
        >
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} />
        </button>
        {systemView === "trash" && (
          <button className="btn btn-danger" onClick={() => void emptyTrash()}>
            <Trash2 className="size-4" /> Empty Trash
          </button>
        )}
        {shown.length > 0 &&
          (selectMode ? (
            <>
              <button className="btn btn-secondary" onClick={() => setSelected(allSelected ? [] : shown.map((l) => l.id))}>
                {allSelected ? "Deselect all" : "Select all visible"}
              </button>
              <button className="btn btn-ghost" onClick={endSelection}>
                Cancel selection
              </button>
            </>
          ) : (
            <button className="btn btn-secondary" onClick={() => setSelectMode(true)}>
              <ListChecks className="size-4" /> Select meetings
            </button>
          ))}
        <div className="flex rounded-lg border border-border" role="group" aria-label="Layout">
          <button
            aria-label="Grid view"
            aria-pressed={mode === "grid"}
            className={cn("p-2", mode === "grid" && "bg-surface-hover")}
            onClick={() => setMode("grid")}
          >
            <LayoutGrid className="size-4" />
          </button>
          <button
            aria-label="List view"
            aria-pressed={mode === "list"}
            className={cn("p-2", mode === "list" && "bg-surface-hover")}
            onClick={() => setMode("list")}
          >
            <List className="size-4" />
          </button>
        </div>
        {folderId && (
          <button className="btn btn-primary" onClick={() => setAddOpen(true)}>
            <Plus className="size-4" /> Add Meetings
          </button>
        )}
        {systemView === "all" && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <button className="btn btn-primary">
                <Plus className="size-4" /> New
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={() => void newFolder()}>
                <FolderPlus /> New Folder
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => void importBundle()}>
                <Upload /> Import
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => showToast("AI Organize started in background!", "info")}>
                <Sparkles /> AI Organize
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        )}
      </header>
      {listError !== null && systemView !== "trash" && shown.length > 0 && (
        <p role="alert" className="border-b border-border px-8 py-2 text-sm text-destructive" data-testid="list-error">
          {listError} The list below may be out of date; trying again…
        </p>
      )}
      <div
        ref={scrollRef}
        className="flex-1 overflow-y-auto px-8 py-4"
        data-testid="library-scroll"
        onClick={() => setSelected([])}
      >
        <ScrollShield />
        {content}
      </div>
      <MultiSelectBar
        selectedCount={selected.length}
        mode={libraryMode ? "library" : "trash"}
        onMoveToFolder={() => setMoveOpen(true)}
        onExport={() => void exportSelection()}
        onArchive={() => {
          void useLectureStore.getState().setArchived(selected, true);
          endSelection();
        }}
        onDelete={() => {
          const n = selected.length;
          void trashWithUndo(selected, `${n} lectures moved to trash.`);
          endSelection();
        }}
        onRestore={() => {
          void useLectureStore.getState().restoreLectures(selected);
          endSelection();
        }}
        onHardDelete={async () => {
          const ids = selected;
          const ok = await showConfirm(
            `Are you sure you want to permanently delete ${ids.length} lectures? This cannot be undone.`,
          );
          if (!ok) return;
          await useLectureStore.getState().hardDeleteLectures(ids);
          endSelection();
        }}
        onClear={() => setSelected([])}
      />
      {details && (
        <LectureDetailsDialog
          key={details.id}
          lecture={details}
          folderTree={folderTree}
          onClose={() => setDetailsId(null)}
          reload={load}
        />
      )}
      {moveOpen && (
        <MoveDialog
          count={selected.length}
          folders={folders}
          onClose={() => setMoveOpen(false)}
          onMove={(target) => {
            setMoveOpen(false);
            void move(selected, target);
          }}
        />
      )}
      {folderId && (
        <AddLecturesDialog open={addOpen} onClose={() => setAddOpen(false)} folderId={folderId} onSuccess={() => void load()} />
      )}
    </div>
  );
}
