// The notes list: the items of the place (all notes, a folder or the trash) grouped by day,
// with rename, per-row menus, the first five rows until "View all", and in the trash the
// recordings the library trashed.
import { Check, FileText, FolderOpen, MoreHorizontal, Plus, RefreshCw, Trash2, Video, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { api, type Folder, type Lecture } from "../../lib/api";
import { cn } from "../../lib/cn";
import { errorText } from "../../lib/errors";
import { AddLecturesDialog } from "../library/AddLecturesDialog";
import { kTrashTag, type ItemPatch, type WorkspaceItem } from "./items";
import {
  countLine,
  dayHeadings,
  kFirstRows,
  listedItems,
  placeOf,
  rowLine,
  rowTime,
  rowTitle,
} from "./list";
import { NoteAssistantBar } from "./slots";

export const kRefreshSettleMs = 500;

export interface NotesListProps {
  items: WorkspaceItem[];
  folders: Folder[];
  activeFolderId: string | null;
  onSelectFolder: (id: string | null) => void;
  onSelectItem: (id: string) => void;
  onUpdate: (id: string, patch: ItemPatch) => void;
  onCreate: () => void;
  onTrash: (item: WorkspaceItem) => void;
  onRestore: (item: WorkspaceItem) => void;
  onDeleteForever: (item: WorkspaceItem) => void;
  onRestoreRecording: (id: string) => Promise<unknown>;
  onDeleteRecording: (id: string) => Promise<unknown>;
  onRefresh: () => Promise<void>;
}

function RowMenu({ label, children }: { label: string; children: ReactNode }) {
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild>
        <button
          aria-label={label}
          title="More actions"
          onClick={(e) => e.stopPropagation()}
          className="rounded-md p-1 text-muted-foreground opacity-0 group-hover:opacity-100 hover:bg-surface-hover focus-visible:opacity-100 data-[state=open]:opacity-100"
        >
          <MoreHorizontal className="size-4" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" onClick={(e) => e.stopPropagation()}>
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function ItemIcon({ item }: { item: WorkspaceItem }) {
  return (
    <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-surface-raised text-muted-foreground">
      {item.isMeeting ? <Video className="size-4" /> : <FileText className="size-4" />}
    </span>
  );
}

function RenameField({ initial, onDone }: { initial: string; onDone: (title: string | null) => void }) {
  const [text, setText] = useState(initial);
  const confirm = () => onDone(text.trim() || null);
  return (
    <span className="flex min-w-0 flex-1 items-center gap-1" onClick={(e) => e.stopPropagation()}>
      <input
        autoFocus
        aria-label="Note title"
        className="input-field h-7 min-w-0 flex-1 py-0 text-sm"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onFocus={(e) => e.currentTarget.select()}
        onKeyDown={(e) => {
          if (e.key === "Enter") confirm();
          if (e.key === "Escape") onDone(null);
        }}
      />
      <button aria-label="Confirm rename" className="rounded p-1 hover:bg-surface-hover" onClick={confirm}>
        <Check className="size-4 text-[var(--success)]" />
      </button>
      <button aria-label="Cancel rename" className="rounded p-1 hover:bg-surface-hover" onClick={() => onDone(null)}>
        <X className="size-4" />
      </button>
    </span>
  );
}

export function NotesList(props: NotesListProps) {
  const { items, folders, activeFolderId, onSelectFolder, onSelectItem, onUpdate } = props;
  const [renaming, setRenaming] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [adding, setAdding] = useState(false);
  const [trashed, setTrashed] = useState<Lecture[]>([]);
  const refreshTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inTrash = activeFolderId === kTrashTag;
  const place = placeOf(activeFolderId, folders);
  const folderActive = Boolean(activeFolderId) && !inTrash;

  const listed = useMemo(() => listedItems(items, activeFolderId), [items, activeFolderId]);
  const shown = showAll ? listed : listed.slice(0, kFirstRows);
  const now = Date.now();
  const headings = dayHeadings(shown, now);

  const loadTrashed = () =>
    api
      .listTrash()
      .then(setTrashed)
      .catch((e) => console.error("Failed to load trashed recordings:", errorText(e)));

  useEffect(() => {
    if (!inTrash) {
      setTrashed([]);
      return;
    }
    void loadTrashed();
  }, [inTrash]);

  useEffect(
    () => () => {
      if (refreshTimer.current) clearTimeout(refreshTimer.current);
    },
    [],
  );

  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      await props.onRefresh();
    } catch (e) {
      console.error("Failed to refresh notes workspace", errorText(e));
    }
    refreshTimer.current = setTimeout(() => setRefreshing(false), kRefreshSettleMs);
  };

  const recordingAction = async (run: () => Promise<unknown>) => {
    await run();
    void loadTrashed();
  };

  return (
    <div className="relative flex h-full flex-col" data-testid="notes-list">
      <header className="flex h-11 shrink-0 items-center justify-between gap-3 border-b border-border pr-[140px] pl-6">
        <div className="flex min-w-0 items-center gap-2 text-sm">
          {place.kind === "all" ? (
            <span className="font-medium">All Notes</span>
          ) : (
            <nav aria-label="Breadcrumb" className="flex min-w-0 items-center gap-2">
              <button
                title="All Notes"
                aria-label="All Notes"
                className="rounded-md p-1 text-muted-foreground hover:bg-surface-hover"
                onClick={() => onSelectFolder(null)}
              >
                <FolderOpen className="size-4" />
              </button>
              <span className="text-muted-foreground">/</span>
              {place.kind === "trash" && <Trash2 className="size-4 text-muted-foreground" />}
              <span className="truncate font-medium">{place.name}</span>
              <button
                title="Clear folder"
                aria-label="Clear folder"
                className="rounded-md p-0.5 text-muted-foreground hover:bg-surface-hover"
                onClick={() => onSelectFolder(null)}
              >
                <X className="size-3.5" />
              </button>
            </nav>
          )}
        </div>
        {!inTrash && (
          <div className="flex shrink-0 items-center gap-2">
            <button className="btn btn-ghost h-8 px-3 text-xs" title="Refresh workspace notes" onClick={() => void refresh()}>
              <RefreshCw className={cn("size-3.5", refreshing && "animate-spin")} data-testid="refresh-icon" />
              Refresh
            </button>
            {folderActive && (
              <button className="btn btn-ghost h-8 px-3 text-xs" title="Add meetings to this folder" onClick={() => setAdding(true)}>
                <Video className="size-3.5" />
                Add Meetings
              </button>
            )}
            <button className="btn btn-primary h-8 px-3 text-xs" onClick={props.onCreate}>
              <Plus className="size-3.5" />
              New Note
            </button>
          </div>
        )}
      </header>

      <NoteAssistantBar contextName={place.name} placeholder="Ask AI about your notes..." />

      <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-24">
        <div className="mx-auto max-w-3xl pt-8">
          <h1 className="text-2xl font-bold">{place.name}</h1>
          <p className="mt-1 text-sm text-muted-foreground" data-testid="count-line">
            {countLine(listed.length, folders.length, folderActive)}
          </p>

          {listed.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-20 text-center" data-testid="empty-state">
              <p className="text-lg font-semibold">No Notes Yet</p>
              <p className="text-sm text-muted-foreground">
                {inTrash ? "No items in trash." : "Start writing to capture your thoughts."}
              </p>
              {!inTrash && (
                <button className="btn btn-primary mt-2" onClick={props.onCreate}>
                  Create note
                </button>
              )}
            </div>
          ) : (
            <ul className="mt-6 flex flex-col" aria-label="Notes">
              {shown.map((item, index) => (
                <li key={item.id} className="flex flex-col">
                  {headings[index] && (
                    <h2 className="mt-5 mb-1 px-3 text-xs font-semibold tracking-wider text-muted-foreground uppercase" data-testid="day-heading">
                      {headings[index]}
                    </h2>
                  )}
                  <div
                    data-item-id={item.id}
                    className="group flex cursor-pointer items-center gap-3 rounded-xl px-3 py-2.5 hover:bg-surface-hover"
                    onClick={() => renaming !== item.id && onSelectItem(item.id)}
                  >
                    {renaming === item.id ? (
                      <span className="flex min-w-0 flex-1 items-center gap-3">
                        <ItemIcon item={item} />
                        <span className="flex min-w-0 flex-1 flex-col">
                          <RenameField
                            initial={item.title || "Untitled Note"}
                            onDone={(title) => {
                              if (title) onUpdate(item.id, { title });
                              setRenaming(null);
                            }}
                          />
                          <span className="text-xs text-muted-foreground">{rowLine(item)}</span>
                        </span>
                      </span>
                    ) : (
                      <button type="button" className="flex min-w-0 flex-1 items-center gap-3 rounded-lg text-left">
                        <ItemIcon item={item} />
                        <span className="flex min-w-0 flex-1 flex-col">
                          <span className="flex min-w-0 items-center gap-2">
                            <span className="truncate text-sm font-medium" data-testid="item-title">
                              {rowTitle(item)}
                            </span>
                            {item.isMeeting && <span className="badge shrink-0 text-[10px]">Meeting</span>}
                          </span>
                          <span className="text-xs text-muted-foreground">{rowLine(item)}</span>
                        </span>
                      </button>
                    )}
                    <RowMenu label={`More actions for ${rowTitle(item)}`}>
                      {inTrash ? (
                        <>
                          <DropdownMenuItem onSelect={() => props.onRestore(item)}>Restore</DropdownMenuItem>
                          <DropdownMenuSeparator />
                          <DropdownMenuItem className="text-[var(--destructive)]" onSelect={() => props.onDeleteForever(item)}>
                            Delete Forever
                          </DropdownMenuItem>
                        </>
                      ) : (
                        <>
                          <DropdownMenuItem onSelect={() => setRenaming(item.id)}>Rename</DropdownMenuItem>
                          <DropdownMenuSeparator />
                          <DropdownMenuItem className="text-[var(--destructive)]" onSelect={() => props.onTrash(item)}>
                            Delete
                          </DropdownMenuItem>
                        </>
                      )}
                    </RowMenu>
                    <span className="w-16 shrink-0 text-right text-xs text-muted-foreground tabular-nums" data-testid="item-time">
                      {rowTime(item.updatedAt)}
                    </span>
                  </div>
                </li>
              ))}
            </ul>
          )}

          {!showAll && listed.length > kFirstRows && (
            <button className="btn btn-ghost mt-3 w-full text-sm" onClick={() => setShowAll(true)}>
              View all {listed.length} notes
            </button>
          )}

          {inTrash && trashed.length > 0 && (
            <section className="mt-8" aria-label="Trashed Recordings">
              <div className="mb-4 h-px bg-border" role="separator" />
              <h2 className="mb-2 px-3 text-sm font-semibold">Trashed Recordings</h2>
              <ul className="flex flex-col">
                {trashed.map((lecture) => (
                  <li key={lecture.id} data-recording-id={lecture.id} className="group flex items-center gap-3 rounded-xl px-3 py-2.5 hover:bg-surface-hover">
                    <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-surface-raised text-muted-foreground">
                      <Video className="size-4" />
                    </span>
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="truncate text-sm font-medium">{lecture.title || "Untitled Meeting"}</span>
                      <span className="text-xs text-muted-foreground">Recording</span>
                    </span>
                    <RowMenu label={`More actions for ${lecture.title || "Untitled Meeting"}`}>
                      <DropdownMenuItem onSelect={() => void recordingAction(() => props.onRestoreRecording(lecture.id))}>
                        Restore
                      </DropdownMenuItem>
                      <DropdownMenuSeparator />
                      <DropdownMenuItem
                        className="text-[var(--destructive)]"
                        onSelect={() => void recordingAction(() => props.onDeleteRecording(lecture.id))}
                      >
                        Delete Forever
                      </DropdownMenuItem>
                    </RowMenu>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
      </div>

      {folderActive && activeFolderId && (
        <AddLecturesDialog
          open={adding}
          onClose={() => setAdding(false)}
          folderId={activeFolderId}
          onSuccess={() => void props.onRefresh()}
        />
      )}
    </div>
  );
}
