// A lecture as a card (grid) and as a row (list), both draggable onto the sidebar's folders.
import { memo, useEffect, useState, type DragEvent, type MouseEvent } from "react";
import { api, type Folder, type Lecture } from "../../lib/api";
import { fileUrl } from "../../lib/bridge/client";
import { cn } from "../../lib/cn";
import { CheckIcon, ClockIcon, FileVideoIcon, GripIcon, StarIcon } from "./cardIcons";
import { clockTime, shortDate } from "../../lib/dates";
import { LectureMenu, type LectureActions } from "./LectureMenu";
import { daysLeft, minutesOf } from "./shown";

export const kDragType = "application/x-lecture-ids";

// The ids a drag carries: the selection when the dragged lecture is in it, else the lecture.
export function dragLectures(e: DragEvent, lecture: Lecture, selected: string[]) {
  const ids = selected.includes(lecture.id) ? selected : [lecture.id];
  const json = JSON.stringify(ids);
  e.dataTransfer.setData(kDragType, json);
  e.dataTransfer.setData("text/plain", `lectures:${json}`);
  e.dataTransfer.effectAllowed = "move";
}

// The first screenshot of each lecture, asked only for rows on screen and kept once found (a
// lecture without one is asked again when its row comes back).
const thumbnails = new Map<string, Promise<string | null>>();

function firstScreenshot(lectureId: string): Promise<string | null> {
  let found = thumbnails.get(lectureId);
  if (!found) {
    found = api
      .getScreenshots(lectureId)
      .then((shots) => shots[0]?.filePath ?? null)
      .catch(() => null)
      .then((path) => {
        if (path === null) thumbnails.delete(lectureId);
        return path;
      });
    thumbnails.set(lectureId, found);
  }
  return found;
}

function useThumbnail(lectureId: string): string | null {
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void firstScreenshot(lectureId).then((p) => live && setPath(p));
    return () => {
      live = false;
    };
  }, [lectureId]);
  return path ? fileUrl(path) : null;
}

interface ItemProps {
  lecture: Lecture;
  folders: Folder[];
  actions: LectureActions;
  selectMode: boolean;
  selected: boolean;
  selection: string[];
  onClick: (lecture: Lecture, shift: boolean) => void;
}

// What a card and a row share: the element that drags its lectures, and inside it a button
// over the whole item that selects or opens it (by pointer, Enter or Space). The item's own
// controls (bookmark, menu) sit above that button, beside it rather than inside it.
function itemProps({ lecture, selection }: Pick<ItemProps, "lecture" | "selection">) {
  return {
    draggable: true,
    onDragStart: (e: DragEvent) => dragLectures(e, lecture, selection),
    "data-lecture-id": lecture.id,
  };
}

function ItemButton({
  lecture,
  name,
  selectMode,
  selected,
  onClick,
}: Pick<ItemProps, "lecture" | "selectMode" | "selected" | "onClick"> & { name: string }) {
  return (
    <button
      type="button"
      aria-label={name}
      aria-pressed={selectMode ? selected : undefined}
      data-testid="lecture-open"
      className="absolute inset-0 z-0 rounded-[inherit]"
      onClick={(e: MouseEvent) => {
        e.stopPropagation();
        onClick(lecture, e.shiftKey);
      }}
    />
  );
}

// Cards and rows are memoised: scrolling re-renders the virtual list, and a row kept on screen
// then has the same props as before.
export const LectureCard = memo(function LectureCard({
  lecture,
  folders,
  actions,
  selectMode,
  selected,
  selection,
  onClick,
}: ItemProps) {
  const minutes = minutesOf(lecture.durationMs);
  const name = lecture.title || "Untitled Lecture";
  return (
    <div
      {...itemProps({ lecture, selection })}
      className={cn(
        "card interactive relative flex h-[128px] flex-col gap-2 p-4 text-left",
        selected && "border-[var(--accent)] bg-[var(--accent-dim)]",
      )}
    >
      <ItemButton lecture={lecture} name={name} selectMode={selectMode} selected={selected} onClick={onClick} />
      <div className="pointer-events-none flex items-start justify-between gap-2">
        <span className="line-clamp-2 font-semibold" data-testid="lecture-title">
          {name}
        </span>
        <span className="pointer-events-auto relative z-10 flex shrink-0 items-center gap-1">
          {selectMode && selected && <CheckIcon className="size-4 text-[var(--accent)]" />}
          {lecture.isFavorite && <StarIcon className="size-4 fill-amber-400 text-amber-400" aria-label="Bookmarked" />}
          <LectureMenu lecture={lecture} folders={folders} actions={actions} />
        </span>
      </div>
      <div className="pointer-events-none mt-auto flex items-center gap-2 text-xs text-muted-foreground">
        {minutes > 0 && (
          <span className="flex items-center gap-1">
            <ClockIcon className="size-3" /> {minutes}m
          </span>
        )}
        <span>{shortDate(lecture.createdAt)}</span>
        <span className="truncate">{lecture.course || lecture.subject || ""}</span>
      </div>
    </div>
  );
});

export const LectureRow = memo(function LectureRow({
  lecture,
  folders,
  actions,
  selectMode,
  selected,
  selection,
  onClick,
  now,
}: ItemProps & { now: number }) {
  const thumbnail = useThumbnail(lecture.id);
  const folderName = lecture.folderId ? folders.find((f) => f.id === lecture.folderId)?.name : undefined;
  const name = lecture.title || "Untitled Meeting";
  return (
    <div
      {...itemProps({ lecture, selection })}
      className={cn(
        "relative flex h-[60px] items-center gap-3 rounded-lg border border-transparent px-2 text-sm hover:bg-surface-hover",
        selected && "border-[var(--accent)] bg-[var(--accent-dim)]",
      )}
    >
      <ItemButton lecture={lecture} name={name} selectMode={selectMode} selected={selected} onClick={onClick} />
      <span title="Drag to organize" className="pointer-events-none cursor-grab text-muted-foreground">
        <GripIcon className="size-4" />
      </span>
      {selectMode && (
        <input type="checkbox" readOnly checked={selected} aria-hidden="true" tabIndex={-1} className="pointer-events-none" />
      )}
      <span className="pointer-events-none flex size-10 shrink-0 items-center justify-center overflow-hidden rounded-md bg-surface-raised">
        {thumbnail ? (
          <img src={thumbnail} alt="" className="size-full object-cover" data-testid="thumbnail" />
        ) : (
          <FileVideoIcon className="size-4 text-muted-foreground" />
        )}
      </span>
      <span className="pointer-events-none flex min-w-0 flex-1 flex-col">
        <span className="truncate font-medium" data-testid="lecture-title">
          {name}
        </span>
        <span className="flex gap-2 text-xs text-muted-foreground">
          <span>{clockTime(lecture.updatedAt || lecture.createdAt)}</span>
          <span>{minutesOf(lecture.durationMs)} min</span>
          <span className="truncate">{folderName || lecture.course || ""}</span>
        </span>
      </span>
      {lecture.deletedAt != null && (
        <span className="pointer-events-none text-xs text-destructive">{daysLeft(lecture.deletedAt, now)}d left</span>
      )}
      <button
        aria-label={lecture.isFavorite ? "Remove Bookmark" : "Bookmark"}
        title={lecture.isFavorite ? "Remove Bookmark" : "Bookmark"}
        className="relative z-10 rounded-md p-1 hover:bg-surface-hover"
        onClick={(e) => {
          e.stopPropagation();
          actions.toggleFavorite(lecture);
        }}
      >
        <StarIcon className={cn("size-4", lecture.isFavorite ? "fill-amber-400 text-amber-400" : "text-muted-foreground")} />
      </button>
      <span className="relative z-10 flex">
        <LectureMenu lecture={lecture} folders={folders} actions={actions} />
      </span>
    </div>
  );
});
