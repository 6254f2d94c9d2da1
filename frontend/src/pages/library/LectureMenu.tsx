// The menu of one lecture (card and row): open it, file it into a folder, bookmark, archive
// or trash it. A library shows thousands of these, so each starts as a plain button and
// mounts the menu the first time it is pressed (pointer, Enter, Space or Arrow Down), opened.
import { Archive, ArchiveRestore, Check, ExternalLink, Folder, FolderMinus, Star, Trash2 } from "lucide-react";
import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import type { Folder as FolderRecord, Lecture } from "../../lib/api";
import { MoreIcon } from "./cardIcons";
import { FolderIcon } from "./FolderIcon";

export interface LectureActions {
  open: (lecture: Lecture) => void;
  move: (ids: string[], folderId: string | null) => void;
  toggleFavorite: (lecture: Lecture) => void;
  toggleArchived: (lecture: Lecture) => void;
  trash: (lecture: Lecture) => void;
}

export function LectureMenu({
  lecture,
  folders,
  actions,
  label = "More options",
}: {
  lecture: Lecture;
  folders: FolderRecord[];
  actions: LectureActions;
  label?: string;
}) {
  const [open, setOpen] = useState<boolean | null>(null);
  // Opened from the keyboard, focus goes to the first entry, as a menu button's does.
  const byKeyboard = useRef(false);
  const trigger = (
    <button
      aria-label={label}
      title={label}
      aria-haspopup="menu"
      className="rounded-md p-1 text-muted-foreground hover:bg-surface-hover hover:text-foreground"
      onClick={(e) => e.stopPropagation()}
      onPointerDown={
        open === null
          ? (e: PointerEvent) => {
              if (e.button === 0 && !e.ctrlKey) setOpen(true);
            }
          : undefined
      }
      onKeyDown={
        open === null
          ? (e: KeyboardEvent) => {
              if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
                e.preventDefault();
                byKeyboard.current = true;
                setOpen(true);
              }
            }
          : undefined
      }
    >
      <MoreIcon className="size-4" />
    </button>
  );
  // The wrapper stays while the button is swapped for the menu's own trigger: wherever the
  // browser sends the click that ends the first press, it goes no further than the menu.
  if (open === null)
    return (
      <span className="contents" onClick={(e) => e.stopPropagation()}>
        {trigger}
      </span>
    );
  return (
    <span className="contents" onClick={(e) => e.stopPropagation()}>
      <DropdownMenu open={open} onOpenChange={setOpen}>
        <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
        <DropdownMenuContent
          align="end"
          onClick={(e) => e.stopPropagation()}
          ref={(content) => {
            if (!content || !byKeyboard.current) return;
            byKeyboard.current = false;
            // After the menu's own focus on itself.
            requestAnimationFrame(() => content.querySelector<HTMLElement>("[role=menuitem]")?.focus());
          }}
        >
          <DropdownMenuLabel>Open</DropdownMenuLabel>
          <DropdownMenuItem onSelect={() => actions.open(lecture)}>
            <ExternalLink /> Open Lecture
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuLabel>Organize</DropdownMenuLabel>
          <DropdownMenuSub>
            <DropdownMenuSubTrigger>
              <Folder /> Move to Folder
            </DropdownMenuSubTrigger>
            <DropdownMenuSubContent>
              {lecture.folderId && (
                <DropdownMenuItem onSelect={() => actions.move([lecture.id], null)}>
                  <FolderMinus /> Remove from folder (Root)
                </DropdownMenuItem>
              )}
              {folders.length === 0 ? (
                <DropdownMenuItem disabled>No folders</DropdownMenuItem>
              ) : (
                folders.map((folder) => (
                  <DropdownMenuItem
                    key={folder.id}
                    onSelect={() => {
                      if (folder.id !== lecture.folderId) actions.move([lecture.id], folder.id);
                    }}
                  >
                    <FolderIcon folder={folder} /> {folder.name}
                    {folder.id === lecture.folderId && <Check className="ml-auto" />}
                  </DropdownMenuItem>
                ))
              )}
            </DropdownMenuSubContent>
          </DropdownMenuSub>
          <DropdownMenuItem onSelect={() => actions.toggleFavorite(lecture)}>
            <Star /> {lecture.isFavorite ? "Remove Bookmark" : "Bookmark"}
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuLabel>Manage</DropdownMenuLabel>
          <DropdownMenuItem onSelect={() => actions.toggleArchived(lecture)}>
            {lecture.isArchived ? <ArchiveRestore /> : <Archive />} {lecture.isArchived ? "Unarchive" : "Archive"}
          </DropdownMenuItem>
          <DropdownMenuItem className="text-destructive" onSelect={() => actions.trash(lecture)}>
            <Trash2 /> Move to Trash
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </span>
  );
}
