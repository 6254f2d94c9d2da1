// Which lectures the library shows and how: the list query of each view, the page's own
// narrowing, the order, the date groups of the list view and the add dialog's candidates.
import type { Lecture } from "../../lib/api";
import { formatTime, parseTimestamp } from "../../lib/dates";

export type LibraryView = "all" | "archive" | "trash";

// The `filterJson` text of a view's list query.
export function lectureFilterJson(view: "all" | "archive", folderId: string | null): string {
  const conditions: Array<{ field: string; operator: string; value: unknown }> =
    view === "archive"
      ? [{ field: "isArchived", operator: "is_true", value: true }]
      : [{ field: "isArchived", operator: "is_false", value: true }];
  if (view === "all" && folderId) conditions.push({ field: "folderId", operator: "equals", value: folderId });
  return JSON.stringify({ matchType: "All", conditions });
}

// Newest first by the parsed time; unreadable times last; ties keep their order.
export function newestFirst<T>(list: T[], time: (item: T) => string | null | undefined): T[] {
  return list
    .map((item, index) => ({ item, index, at: parseTimestamp(time(item)) ?? Number.NEGATIVE_INFINITY }))
    .sort((a, b) => (a.at === b.at ? a.index - b.index : b.at - a.at))
    .map((e) => e.item);
}

export interface ShownQuery {
  lectures: Lecture[];
  trash: Lecture[];
  view: LibraryView;
  folderId: string | null;
  bookmarks: boolean;
  search: string;
}

export function shownLectures({ lectures, trash, view, folderId, bookmarks, search }: ShownQuery): Lecture[] {
  let list = view === "trash" ? trash : lectures;
  if (view === "all") {
    list = list.filter((l) => !l.isArchived);
    if (folderId) list = list.filter((l) => l.folderId === folderId);
  } else if (view === "archive") {
    list = list.filter((l) => l.isArchived);
  }
  if (bookmarks) list = list.filter((l) => l.isFavorite);
  const needle = search.trim().toLowerCase();
  if (needle)
    list = list.filter((l) => [l.title, l.course, l.teacher].some((text) => (text ?? "").toLowerCase().includes(needle)));
  return newestFirst(list, (l) => l.updatedAt);
}

const kDayMs = 86_400_000;

function startOfDay(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// Whole local calendar days from `then` to `now` (0: the same day).
export function calendarDaysBetween(then: number, now: number): number {
  return Math.round((startOfDay(now) - startOfDay(then)) / kDayMs);
}

// The list view's group of a lecture: by the local date of updatedAt (else createdAt), the
// time the list is sorted by, so the groups follow one another as the rows do.
export function dateGroupLabel(lecture: Pick<Lecture, "createdAt" | "updatedAt">, now: number): string {
  const at = parseTimestamp(lecture.updatedAt) ?? parseTimestamp(lecture.createdAt);
  if (at === null) return "Earlier";
  const days = calendarDaysBetween(at, now);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 7) return "Previous 7 Days";
  return formatTime(at, { month: "long", year: "numeric" });
}

export interface DateGroup {
  label: string;
  lectures: Lecture[];
}

// Groups in the order of their first lecture.
export function dateGroups(lectures: Lecture[], now: number): DateGroup[] {
  const groups = new Map<string, Lecture[]>();
  for (const lecture of lectures) {
    const label = dateGroupLabel(lecture, now);
    const group = groups.get(label);
    if (group) group.push(lecture);
    else groups.set(label, [lecture]);
  }
  return [...groups].map(([label, list]) => ({ label, lectures: list }));
}

// Days left before a trashed lecture is due to go: 30 less the whole days since deletion.
export function daysLeft(deletedAt: number, now: number): number {
  return Math.max(0, 30 - Math.floor((now - deletedAt) / kDayMs));
}

// The lectures from the previous click to this one (both included), in the shown order.
export function rangeBetween(shown: Lecture[], fromId: string, toId: string): string[] {
  const a = shown.findIndex((l) => l.id === fromId);
  const b = shown.findIndex((l) => l.id === toId);
  if (a < 0 || b < 0) return [toId];
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return shown.slice(lo, hi + 1).map((l) => l.id);
}

// The add dialog's lectures: not yet in the folder, not archived, not trashed, each id once,
// one of each (trimmed lower-case title, length) pair among titled lectures; newest first.
export function addCandidates(lectures: Lecture[], folderId: string): Lecture[] {
  const ids = new Set<string>();
  const pairs = new Set<string>();
  const out: Lecture[] = [];
  for (const l of lectures) {
    if (l.folderId === folderId || l.isArchived || l.deletedAt != null || ids.has(l.id)) continue;
    ids.add(l.id);
    const title = (l.title ?? "").trim().toLowerCase();
    if (title) {
      const pair = JSON.stringify([title, l.durationMs ?? null]);
      if (pairs.has(pair)) continue;
      pairs.add(pair);
    }
    out.push(l);
  }
  return newestFirst(out, (l) => l.createdAt);
}

export function matchesAddSearch(lecture: Lecture, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return [lecture.title, lecture.course, lecture.subject].some((t) => (t ?? "").toLowerCase().includes(needle));
}

// "1h 5m" from one hour, else "{m}m" with at least 1; empty when unknown or 0.
export function lengthText(durationMs: number | undefined): string {
  if (!durationMs || durationMs <= 0) return "";
  const minutes = Math.round(durationMs / 60_000);
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return `${Math.max(1, minutes)}m`;
}

export const minutesOf = (durationMs: number | undefined) => Math.round((durationMs ?? 0) / 60_000);

export const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
