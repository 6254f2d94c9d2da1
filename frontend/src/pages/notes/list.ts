// What the notes list shows: the listed items of the place (all, a folder or the trash), the
// day headings between its rows, the count line and the rows' texts.
import type { Folder } from "../../lib/api";
import { formatTime } from "../../lib/dates";
import { inFolder, isTrashed, kTrashTag, type WorkspaceItem } from "./items";

export const kFirstRows = 5;

export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function listedItems(items: WorkspaceItem[], folderId: string | null): WorkspaceItem[] {
  const inTrash = folderId === kTrashTag;
  return items
    .filter((item) => isTrashed(item) === inTrash)
    .filter((item) => inTrash || !folderId || inFolder(item, folderId))
    .sort((a, b) => b.updatedAt - a.updatedAt);
}

export interface Place {
  name: string;
  kind: "trash" | "folder" | "all";
}

export function placeOf(folderId: string | null, folders: Folder[]): Place {
  if (folderId === kTrashTag) return { name: "Trash", kind: "trash" };
  const folder = folderId ? folders.find((f) => f.id === folderId) : undefined;
  return folder ? { name: folder.name, kind: "folder" } : { name: "My notes", kind: "all" };
}

export function countLine(listed: number, folders: number, folderActive: boolean): string {
  if (folderActive) return `${plural(listed, "note", "notes")} in this folder`;
  return `${plural(listed, "note", "notes")} · ${plural(folders, "folder", "folders")}`;
}

function localDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// "Today", "Yesterday", or "Mon, Jan 5", by the local calendar day.
export function dayHeading(ms: number, now: number): string {
  const day = localDay(ms);
  const today = localDay(now);
  if (day === today) return "Today";
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (day === yesterday.getTime()) return "Yesterday";
  return formatTime(ms, { weekday: "short", month: "short", day: "numeric" });
}

// The heading before each row that starts a new local day (null for the other rows).
export function dayHeadings(items: WorkspaceItem[], now: number): Array<string | null> {
  let previous: number | null = null;
  return items.map((item) => {
    const day = localDay(item.updatedAt);
    const heading = day === previous ? null : dayHeading(item.updatedAt, now);
    previous = day;
    return heading;
  });
}

export function rowTitle(item: WorkspaceItem): string {
  return item.title || (item.isMeeting ? "Untitled Meeting" : "Untitled Note");
}

export function rowLine(item: WorkspaceItem): string {
  if (!item.isMeeting) return "Note";
  if (item.meetingDurationMs) return `${Math.round(item.meetingDurationMs / 60_000)} min`;
  return "Meeting";
}

export function rowTime(ms: number): string {
  return formatTime(ms, { hour: "numeric", minute: "2-digit" });
}
