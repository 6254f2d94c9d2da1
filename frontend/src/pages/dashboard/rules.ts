// The dashboard's pure rules: the part of the day, relative opening times, the pages of
// coming events, the lecture to continue and the action items that are the user's own.
import type { GlobalTask } from "../../lib/tasks";

export function partOfDay(hour: number): "morning" | "afternoon" | "evening" {
  if (hour < 12) return "morning";
  if (hour < 17) return "afternoon";
  return "evening";
}

const kMinute = 60_000;
const kHour = 60 * kMinute;
const kDay = 24 * kHour;

export function relativeTime(then: number, now: number): string {
  const diff = now - then;
  if (diff < 2 * kMinute) return "just now";
  if (diff < kHour) return `${Math.floor(diff / kMinute)}m ago`;
  if (diff < kDay) return `${Math.round(diff / kHour)}h ago`;
  const days = Math.floor(diff / kDay);
  if (days === 1) return "yesterday";
  if (days < 7) return `${days} days ago`;
  return new Date(then).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export const kPageSize = 3;

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / kPageSize));
}

export function pageOf<T>(list: T[], page: number): T[] {
  return list.slice(page * kPageSize, page * kPageSize + kPageSize);
}

// The user's own items: owner "me", "you" or the display name, compared without case.
export function myTasks(tasks: GlobalTask[], displayName: string | null | undefined, limit = 3): GlobalTask[] {
  const names = new Set(["me", "you"]);
  if (displayName?.trim()) names.add(displayName.trim().toLowerCase());
  return tasks.filter((t) => names.has((t.owner ?? "").trim().toLowerCase())).slice(0, limit);
}

export interface LectureLike {
  id: string;
  title?: string | null;
  createdAt?: string | null;
  isArchived?: boolean;
  lastOpenedAt?: string | null;
}

const time = (text: string | null | undefined) => {
  const t = text ? Date.parse(text) : NaN;
  return Number.isNaN(t) ? 0 : t;
};

// The summary's lecture, else the unarchived lecture opened (or made) most recently.
export function continueLecture<T extends LectureLike>(fromSummary: T | null | undefined, lectures: T[]): T | null {
  if (fromSummary) return fromSummary;
  const opened = (l: T) => time(l.lastOpenedAt) || time(l.createdAt);
  return lectures.filter((l) => !l.isArchived).reduce<T | null>((best, l) => (!best || opened(l) > opened(best) ? l : best), null);
}

export function recentLectures<T extends LectureLike>(lectures: T[], limit = 10): T[] {
  return lectures
    .filter((l) => !l.isArchived)
    .sort((a, b) => time(b.createdAt) - time(a.createdAt))
    .slice(0, limit);
}

export const kFolderColours = ["#52A8FF", "#9C73F8", "#FF7E79", "#F5A623", "#52D189", "#F06292", "#26C6DA", "#AB47BC"];

// The coming-up row's note address.
export function eventNoteAddress(
  e: { title?: string; timeRange?: string; startTime?: string; dayOfWeek?: string; monthStr?: string },
  folderId: string | undefined,
): string {
  const q = (v: string) => encodeURIComponent(v);
  return (
    `/notes?eventTitle=${q(e.title || "Meeting Note")}` +
    `&eventTime=${q(e.timeRange || e.startTime || "12:00 PM")}` +
    `&eventDate=${q(e.dayOfWeek || e.monthStr || "Today")}` +
    `&folderId=${q(folderId ?? "")}`
  );
}
