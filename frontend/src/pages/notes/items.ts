// The notes workspace's list: workspace notes and recorded lectures ("meetings") as one kind
// of item, how the two lists are joined, which items a folder holds, and how an edit changes
// an item in the page's list before it is saved.
import type { Lecture } from "../../lib/api";
import { parseTimestamp } from "../../lib/dates";

export const kFolderTagPrefix = "folder:";
export const kTrashTag = "system:trash";
export const kMeetingTag = "meeting";

export interface WorkspaceItem {
  id: string;
  title: string;
  // HTML of the note editor.
  content: string;
  summary?: string;
  transcript?: string;
  tags: string[];
  folderId: string | null;
  isPinned: boolean;
  isMeeting: boolean;
  // Milliseconds since the epoch.
  createdAt: number;
  updatedAt: number;
  meetingDurationMs?: number;
  videoPath?: string;
  eventDate?: string;
  eventTime?: string;
}

// A workspace note as `get_workspace_notes` lists it.
export interface WorkspaceNote {
  id: string | number;
  title?: string | null;
  content?: string | null;
  tags?: unknown;
  isPinned?: boolean | null;
  createdAt?: number | null;
  updatedAt?: number | null;
}

// The local copies the list reads for an item (absent when not kept).
export interface LocalCopies {
  draft(id: string): string | null;
  summary(id: string): string | null;
  transcript(id: string): string | null;
}

export function folderOfTags(tags: readonly string[]): string | null {
  const tag = tags.find((t) => t.startsWith(kFolderTagPrefix));
  return tag === undefined ? null : tag.slice(kFolderTagPrefix.length);
}

function millis(value: unknown, now: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : now;
}

export function noteToItem(note: WorkspaceNote, local: LocalCopies, now: number): WorkspaceItem {
  const id = String(note.id ?? "");
  const tags = Array.isArray(note.tags) ? note.tags.filter((t): t is string => typeof t === "string") : [];
  const item: WorkspaceItem = {
    id,
    title: note.title ?? "",
    content: note.content ?? "",
    tags,
    folderId: folderOfTags(tags),
    isPinned: Boolean(note.isPinned),
    isMeeting: false,
    createdAt: millis(note.createdAt, now),
    updatedAt: millis(note.updatedAt, now),
  };
  const summary = id ? local.summary(id) : null;
  const transcript = id ? local.transcript(id) : null;
  if (summary !== null) item.summary = summary;
  if (transcript !== null) item.transcript = transcript;
  return item;
}

export function lectureToItem(lecture: Lecture, local: LocalCopies, now: number): WorkspaceItem {
  const id = String(lecture.id ?? "");
  const item: WorkspaceItem = {
    id,
    title: lecture.title || "Untitled Meeting",
    content: (id && local.draft(id)) || "",
    tags: lecture.courseLabel ? [kMeetingTag, lecture.courseLabel] : [kMeetingTag],
    folderId: lecture.folderId || null,
    isPinned: false,
    isMeeting: true,
    createdAt: parseTimestamp(lecture.createdAt) ?? now,
    updatedAt: parseTimestamp(lecture.updatedAt) ?? now,
    meetingDurationMs: lecture.durationMs,
  };
  if (lecture.videoPath) item.videoPath = lecture.videoPath;
  return item;
}

// Notes first, then meetings; newest update first (a stable sort, so of two equal times the
// earlier entry stays first); entries without an id and later repeats of an id are dropped.
export function mergeItems(notes: WorkspaceItem[], meetings: WorkspaceItem[]): WorkspaceItem[] {
  const sorted = [...notes, ...meetings].sort((a, b) => b.updatedAt - a.updatedAt);
  const seen = new Set<string>();
  const out: WorkspaceItem[] = [];
  for (const item of sorted) {
    if (!item.id || seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}

function hasTag(item: WorkspaceItem, tag: string): boolean {
  const lower = tag.toLowerCase();
  return item.tags.some((t) => t === tag || t.toLowerCase() === lower);
}

export function isTrashed(item: WorkspaceItem): boolean {
  return item.tags.includes(kTrashTag);
}

// An ordinary folder holds the items filed under it by id or by their "folder:" tag (the tag
// also compared without regard to letter case).
export function inFolder(item: WorkspaceItem, folderId: string): boolean {
  return item.folderId === folderId || hasTag(item, kFolderTagPrefix + folderId);
}

// The items the page hands to the list for the active folder (the trash view gets every item
// and keeps the trashed ones itself).
export function itemsForFolder(items: WorkspaceItem[], folderId: string | null): WorkspaceItem[] {
  if (!folderId || folderId === kTrashTag) return items;
  return items.filter((item) => inFolder(item, folderId));
}

// The item `noteId` names: the same text, else the same text without regard to letter case.
export function findItem(items: WorkspaceItem[], noteId: string | null): WorkspaceItem | null {
  if (!noteId) return null;
  const exact = items.find((i) => i.id === noteId);
  if (exact) return exact;
  const lower = noteId.toLowerCase();
  return items.find((i) => i.id.toLowerCase() === lower) ?? null;
}

// Tags with the folder membership replaced: every "folder:" tag removed, and "folder:" + id
// added for a folder.
export function withFolderTag(tags: readonly string[], folderId: string | null): string[] {
  const rest = tags.filter((t) => !t.startsWith(kFolderTagPrefix));
  return folderId ? [...rest, kFolderTagPrefix + folderId] : rest;
}

export type ItemPatch = Partial<Omit<WorkspaceItem, "id" | "isMeeting">>;

// An edit as the page's list takes it at once: the patch merged in, the folder tags following
// a patched folder, the update time now.
export function applyPatch(item: WorkspaceItem, patch: ItemPatch, now: number): WorkspaceItem {
  const next: WorkspaceItem = { ...item, ...patch, updatedAt: now };
  if ("folderId" in patch) {
    next.folderId = patch.folderId ?? null;
    next.tags = withFolderTag(patch.tags ?? item.tags, next.folderId);
  }
  return next;
}

// The title of a note opened for a calendar event.
export function eventNoteTitle(eventTitle: string): string {
  return eventTitle.endsWith("📅") ? eventTitle : `${eventTitle} 📅`;
}

// The first item whose title contains the event's title, both in lower case.
export function eventMatch(items: WorkspaceItem[], eventTitle: string): WorkspaceItem | null {
  const wanted = eventTitle.toLowerCase();
  return items.find((i) => i.title.toLowerCase().includes(wanted)) ?? null;
}
