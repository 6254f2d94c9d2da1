// When the calendar starts a recording, and which event a recording started elsewhere belongs
// to. An event's start is its local date at the hour and minute of its 12-hour start time.
import type { CalendarEvent } from "./calendar";

export const kStartWindowMs = 90_000;
export const kWakeWindowMs = 15 * 60_000;

export function eventStart(event: Pick<CalendarEvent, "dateStr" | "startTime">): Date | null {
  if (!event.startTime || !event.dateStr) return null;
  const [clock, half] = event.startTime.trim().split(" ");
  const [h, m] = (clock ?? "").split(":").map(Number);
  if (!Number.isFinite(h) || !Number.isFinite(m)) return null;
  let hours = h;
  if (half?.toUpperCase() === "PM" && hours < 12) hours += 12;
  if (half?.toUpperCase() === "AM" && hours === 12) hours = 0;
  const [y, mo, d] = event.dateStr.split("T")[0].split("-").map(Number);
  const start = new Date(y, mo - 1, d, hours, m);
  return Number.isNaN(start.getTime()) ? null : start;
}

// The first event that began in the last 90 seconds (exclusive) up to now (inclusive).
export function eventStartingNow(events: CalendarEvent[], now: number): CalendarEvent | null {
  for (const event of events) {
    const start = eventStart(event)?.getTime();
    if (start === undefined) continue;
    if (start > now - kStartWindowMs && start <= now) return event;
  }
  return null;
}

// The first event starting within 15 minutes of now that has a folder, and that folder.
export function folderForRecording(
  events: CalendarEvent[],
  mapping: Record<string, string>,
  now: number,
): { event: CalendarEvent; folderId: string } | null {
  for (const event of events) {
    const start = eventStart(event)?.getTime();
    if (start === undefined || Math.abs(start - now) > kWakeWindowMs) continue;
    const folderId = mapping[event.id];
    if (folderId) return { event, folderId };
  }
  return null;
}
