// The sidebar's folder tree: folders and their subfolders (the program allows one level of
// nesting). Rows select a folder, carry a menu (rename, subfolder, note, settings, delete) and
// take drops of folders, lectures and calendar events.
import { ChevronRight, Folder as FolderIcon, Lock, MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent } from "react";
import { api, type FolderTreeNode as TreeNode } from "../../lib/api";
import { cn } from "../../lib/cn";
import { errorText } from "../../lib/errors";
import { kFolderType, readDrop, rootAccepts, rowAccepts } from "../../lib/folderDrops";
import { useCollectionStore } from "../../stores/collections";
import { showConfirm } from "../../stores/confirm";
import { useFolderStore } from "../../stores/folders";
import { useLectureStore } from "../../stores/lectures";
import { useToast } from "../shell/Toasts";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { FolderSettingsDialog } from "./FolderSettingsDialog";

const reading = (e: DragEvent) => (type: string) => e.dataTransfer.getData(type);

async function noteFromEvent(event: { title?: string }, folderId: string | null): Promise<void> {
  const note = (await api.createWorkspaceNote(event.title || "Meeting Note", "")) as { id?: unknown } | null;
  if (folderId && note && (typeof note.id === "string" || typeof note.id === "number"))
    await api.updateWorkspaceNote(String(note.id), undefined, undefined, undefined, [`folder:${folderId}`]);
}

export function FolderTree({ selectedFolderId, onSelectFolder }: { selectedFolderId: string | null; onSelectFolder: (id: string) => void }) {
  const tree = useFolderStore((s) => s.folderTree);
  const { showToast } = useToast();
  const [over, setOver] = useState(false);

  useEffect(() => {
    void useFolderStore.getState().fetchFolders().catch(() => {});
    void useCollectionStore.getState().fetchCollections().catch(() => {});
  }, []);

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    const dropped = readDrop(reading(e));
    if (!dropped) return;
    if (dropped.kind === "folder")
      await useFolderStore.getState().moveFolder(dropped.id, null).catch((err) => showToast(`Root drop folder error: ${errorText(err)}`, "error"));
    else if (dropped.kind === "lectures")
      await useLectureStore.getState().moveLectures(dropped.ids, null).catch((err) => showToast(`Root drop lecture error: ${errorText(err)}`, "error"));
    else
      await noteFromEvent(dropped.event, null)
        .then(() => showToast("Created root note from calendar event!", "success"))
        .catch((err) => showToast(`Failed to create note: ${errorText(err)}`, "error"));
  };

  return (
    <div
      className={cn("folder-tree mt-1 flex min-h-8 flex-col rounded-lg", over && "bg-surface-hover")}
      data-testid="folder-tree"
      // A tree for assistive technology once it has rows; an empty one is only a drop area.
      role={tree.length > 0 ? "tree" : undefined}
      aria-label={tree.length > 0 ? "Folders" : undefined}
      onDragOver={(e) => {
        if (!rootAccepts([...e.dataTransfer.types])) return;
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => void onDrop(e)}
    >
      {tree.map((node) => (
        <FolderTreeNode key={node.folder.id} node={node} selectedFolderId={selectedFolderId} onSelectFolder={onSelectFolder} />
      ))}
    </div>
  );
}

export function FolderTreeNode({
  node,
  depth = 0,
  selectedFolderId,
  onSelectFolder,
}: {
  node: TreeNode;
  depth?: number;
  selectedFolderId: string | null;
  onSelectFolder: (id: string) => void;
}) {
  const { folder, children } = node;
  const { showToast } = useToast();
  const [expanded, setExpanded] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(folder.name);
  const [addingChild, setAddingChild] = useState(false);
  const [childName, setChildName] = useState("");
  const [over, setOver] = useState(false);
  const [settings, setSettings] = useState(false);
  const done = useRef(false);

  const commitRename = () => {
    if (done.current) return;
    done.current = true;
    setRenaming(false);
    const trimmed = name.trim();
    if (!trimmed || trimmed === folder.name) {
      setName(folder.name);
      return;
    }
    useFolderStore
      .getState()
      .updateFolder(folder.id, trimmed)
      .catch((e) => {
        setName(folder.name);
        showToast(`Failed to rename folder: ${errorText(e)}`, "error");
      });
  };

  const commitChild = () => {
    if (done.current) return;
    done.current = true;
    const trimmed = childName.trim();
    setAddingChild(false);
    setChildName("");
    if (!trimmed) return;
    useFolderStore
      .getState()
      .createFolder(trimmed, folder.id)
      .catch((e) => showToast(`Failed to create subfolder: ${errorText(e)}`, "error"));
  };

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setOver(false);
    const dropped = readDrop(reading(e));
    if (!dropped) return;
    if (dropped.kind === "folder") {
      if (dropped.id === folder.id) return;
      if (depth > 0) {
        showToast("Only one level of folder nesting is permitted.", "error");
        return;
      }
      await useFolderStore
        .getState()
        .moveFolder(dropped.id, folder.id)
        .then(() => setExpanded(true))
        .catch((err) => showToast(`Folder move error: ${errorText(err)}`, "error"));
    } else if (dropped.kind === "lectures") {
      await useLectureStore
        .getState()
        .moveLectures(dropped.ids, folder.id)
        .catch((err) => showToast(`Lecture move error: ${errorText(err)}`, "error"));
    } else {
      await noteFromEvent(dropped.event, folder.id)
        .then(() => showToast(`Created note in ${folder.name}`, "success"))
        .catch((err) => showToast(`Failed to create note: ${errorText(err)}`, "error"));
    }
  };

  const newNote = async () => {
    try {
      await noteFromEvent({ title: "New Note" }, folder.id);
      showToast("Created new note in folder.", "success");
    } catch (e) {
      showToast(`Error: ${errorText(e)}`, "error");
    }
  };

  const remove = async () => {
    if (!(await showConfirm(`Delete folder "${folder.name}"? Contents will move to parent.`))) return;
    try {
      await useFolderStore.getState().deleteFolder(folder.id);
      await useLectureStore.getState().fetchLectures();
    } catch (e) {
      showToast(`Failed to delete folder: ${errorText(e)}`, "error");
    }
  };

  const selected = selectedFolderId === folder.id;
  return (
    <div>
      <div
        role="treeitem"
        aria-selected={selected}
        aria-expanded={children.length > 0 ? expanded : undefined}
        data-folder-id={folder.id}
        draggable={!renaming}
        className={cn(
          "group flex cursor-pointer items-center gap-1.5 rounded-lg py-1.5 pr-1 text-left text-[13px]",
          selected && "bg-[var(--accent-dim)] text-[var(--accent)]",
          over && "ring-1 ring-[var(--accent)]",
        )}
        style={{ paddingLeft: depth * 16 + 8 }}
        onClick={() => onSelectFolder(folder.id)}
        onDragStart={(e) => {
          e.dataTransfer.setData(kFolderType, folder.id);
          e.dataTransfer.setData("text/plain", `folder:${folder.id}`);
          e.dataTransfer.effectAllowed = "move";
        }}
        onDragOver={(e) => {
          if (!rowAccepts([...e.dataTransfer.types], depth)) return;
          e.preventDefault();
          e.stopPropagation();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => void onDrop(e)}
      >
        {children.length > 0 ? (
          <button
            aria-label={expanded ? "Collapse" : "Expand"}
            className="shrink-0"
            onClick={(e) => {
              e.stopPropagation();
              setExpanded(!expanded);
            }}
          >
            <ChevronRight className={cn("size-3.5 transition", expanded && "rotate-90")} />
          </button>
        ) : (
          <span className="w-3.5 shrink-0" />
        )}
        {folder.icon ? (
          <span aria-hidden="true">{folder.icon}</span>
        ) : (
          <FolderIcon className="size-4 shrink-0" style={{ color: folder.color ?? undefined }} />
        )}
        {renaming ? (
          <input
            autoFocus
            aria-label="Folder name"
            className="input-field min-w-0 flex-1 px-1 py-0 text-xs"
            value={name}
            onClick={(e) => e.stopPropagation()}
            onChange={(e) => setName(e.target.value)}
            onBlur={commitRename}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitRename();
            }}
          />
        ) : (
          <span className="min-w-0 flex-1 truncate">{folder.name}</span>
        )}
        {folder.isLocked && <Lock className="size-3 shrink-0" aria-label="Locked" />}
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <button aria-label={`Folder actions for ${folder.name}`} className="shrink-0 opacity-60 hover:opacity-100" onClick={(e) => e.stopPropagation()}>
              <MoreHorizontal className="size-3.5" />
            </button>
          </DropdownMenuTrigger>
          {/* The rename and subfolder fields keep the focus when the menu closes. */}
          <DropdownMenuContent onClick={(e) => e.stopPropagation()} onCloseAutoFocus={(e) => e.preventDefault()}>
            <DropdownMenuItem
              onSelect={() => {
                done.current = false;
                setName(folder.name);
                setRenaming(true);
              }}
            >
              ✏️ Rename
            </DropdownMenuItem>
            <DropdownMenuItem
              onSelect={() => {
                done.current = false;
                setExpanded(true);
                setAddingChild(true);
              }}
            >
              📁 New Subfolder
            </DropdownMenuItem>
            <DropdownMenuItem onSelect={() => void newNote()}>📝 New Note</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => setSettings(true)}>⚙️ Settings</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => void remove()}>🗑️ Delete</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      {expanded && (
        <div role="group">
          {children.map((child) => (
            <FolderTreeNode key={child.folder.id} node={child} depth={depth + 1} selectedFolderId={selectedFolderId} onSelectFolder={onSelectFolder} />
          ))}
          {addingChild && (
            <input
              autoFocus
              aria-label="Subfolder name"
              placeholder="Subfolder name..."
              className="input-field my-1 w-[calc(100%-1rem)] py-1 text-xs"
              style={{ marginLeft: (depth + 1) * 16 + 8 }}
              value={childName}
              onChange={(e) => setChildName(e.target.value)}
              onBlur={commitChild}
              onKeyDown={(e) => {
                if (e.key === "Enter") commitChild();
                if (e.key === "Escape") {
                  done.current = true;
                  setAddingChild(false);
                  setChildName("");
                }
              }}
            />
          )}
        </div>
      )}
      {settings && <FolderSettingsDialog folder={folder} onClose={() => setSettings(false)} />}
    </div>
  );
}
