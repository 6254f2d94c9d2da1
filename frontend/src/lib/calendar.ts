// The calendar's rules, free of the store: reading an iCal feed and a Google Calendar API
// answer into events, merging a sync into what is stored, 12-hour times, when an event
// starts and ends, meetings about to start or just over, the body of a Google insert or
// patch, and error texts without the private feed address.

export interface CalendarEvent {
  id: string;
  title: string;
  description?: string;
  dateStr: string;
  dayNum?: number;
  monthStr?: string;
  dayOfWeek?: string;
  startTime?: string;
  endTime?: string;
  timeRange?: string;
  type: "google" | "lumora";
  color?: string;
  meetingUrl?: string;
  isCompleted?: boolean;
  // Absent: no change; null: the calendar's default; else minutes.
  reminderMinutes?: number | null;
  lectureId?: string;
}

const kMonths = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const kWeekdays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const pad2 = (n: number) => String(n).padStart(2, "0");

// "2:05 PM"
export function twelveHour(date: Date): string {
  const h = date.getHours();
  return `${h % 12 === 0 ? 12 : h % 12}:${pad2(date.getMinutes())} ${h < 12 ? "AM" : "PM"}`;
}

// The local calendar date, "YYYY-MM-DD".
export function localDateStr(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// Hours and minutes of "h:mm AM"/"h:mm PM" (12 AM is hour 0, PM adds 12 below 12).
export function parseTwelveHour(text: string | undefined): [number, number] | null {
  const m = /^\s*(\d{1,2}):(\d{2})\s*(AM|PM)\s*$/i.exec(text ?? "");
  if (!m) return null;
  let hours = Number(m[1]) % 12;
  if (m[3].toUpperCase() === "PM") hours += 12;
  return [hours, Number(m[2])];
}

export function colourForTitle(title: string, fromFeed = false): string {
  const t = title.toLowerCase();
  const any = (words: string[]) => words.some((w) => t.includes(w));
  if (any(fromFeed ? ["exam", "quiz", "test", "final"] : ["exam", "quiz", "test"])) return "#9C2738";
  if (any(fromFeed ? ["lecture", "class", "chapter"] : ["lecture", "class"])) return "#2D5A43";
  if (any(["review", "study", "prep"])) return "#92400E";
  return "#1E4D74";
}

export function isLocalEvent(event: CalendarEvent): boolean {
  return event.type === "lumora" || event.id.startsWith("evt_") || event.id.startsWith("custom_");
}

const kMeetingHosts = ["meet.google.com", "zoom.us", "teams.microsoft.com", "teams.live.com"];

function firstAddress(text: string): string | undefined {
  return /https?:\/\/[^\s"<>\\]+/.exec(text)?.[0];
}

function dayFields(instant: Date, fallbackDay: number) {
  const valid = !Number.isNaN(instant.getTime());
  return {
    dayNum: valid ? instant.getDate() : fallbackDay,
    monthStr: valid ? kMonths[instant.getMonth()] : "July",
    dayOfWeek: valid ? kWeekdays[instant.getDay()] : "Thu",
  };
}

// The VEVENT blocks of an iCal feed, numbered from 1.
export function parseIcalFeed(text: string, now: Date = new Date()): CalendarEvent[] {
  const events: CalendarEvent[] = [];
  const blocks = text.split("BEGIN:VEVENT").slice(1);
  blocks.forEach((raw, index) => {
    const block = raw.split("END:VEVENT")[0];
    const n = index + 1;
    const line = (name: string) => new RegExp(`^${name}(?:;[^:\\r\\n]*)?:(.*)$`, "im").exec(block)?.[1] ?? null;
    const summary = line("SUMMARY")?.trim().replace(/\\,/g, ",");
    const title = summary || "Google Calendar Event";
    const description = (line("DESCRIPTION") ?? "").replace(/\\n/gi, "\n").replace(/\\,/g, ",");
    const location = (line("LOCATION") ?? "").trim();
    let meetingUrl: string | undefined;
    if (kMeetingHosts.some((h) => location.includes(h))) meetingUrl = firstAddress(location);
    else if (["meet.google.com", "zoom.us"].some((h) => description.includes(h))) meetingUrl = firstAddress(description);

    let instant = now;
    let startTime = "12:00 PM";
    let endTime = "12:30 PM";
    const start = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})?)?/.exec((line("DTSTART") ?? "").trim());
    if (start) {
      const [, y, mo, d, h, mi] = start;
      if (h !== undefined) {
        instant = new Date(Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi)));
        startTime = twelveHour(instant);
        endTime = twelveHour(new Date(instant.getTime() + 3_600_000));
      } else {
        instant = new Date(Number(y), Number(mo) - 1, Number(d));
      }
    }
    events.push({
      id: `gcal_${now.getTime()}_${n}`,
      title,
      description,
      meetingUrl,
      dateStr: Number.isNaN(instant.getTime()) ? localDateStr(now) : localDateStr(instant),
      ...dayFields(instant, 20 + n),
      startTime,
      endTime,
      timeRange: `${startTime} – ${endTime}`,
      type: "google",
      color: colourForTitle(title, true),
    });
  });
  return events;
}

interface GoogleItem {
  id?: string;
  summary?: string;
  description?: string;
  hangoutLink?: string;
  start?: { dateTime?: string; date?: string };
  end?: { dateTime?: string; date?: string };
}

// The items of a Google Calendar API answer; an error object fails with its message.
export function parseGoogleEvents(text: string, now: Date = new Date()): CalendarEvent[] {
  const answer = JSON.parse(text) as { items?: GoogleItem[]; error?: { message?: string } };
  if (answer?.error) throw answer.error.message || "Google Calendar API error";
  return (answer.items ?? []).map((item, index) => {
    const title = item.summary || "Untitled Event";
    const timed = item.start?.dateTime;
    const start = timed ? new Date(timed) : item.start?.date ? new Date(`${item.start.date}T00:00:00`) : now;
    const event: CalendarEvent = {
      id: item.id || `gcal_${now.getTime()}_${index}`,
      title,
      description: item.description,
      meetingUrl: item.hangoutLink,
      dateStr: localDateStr(start),
      ...dayFields(start, 20 + index),
      type: "google",
      color: colourForTitle(title),
    };
    if (timed) {
      event.startTime = twelveHour(start);
      event.endTime = twelveHour(new Date(item.end?.dateTime ?? timed));
      event.timeRange = `${event.startTime} – ${event.endTime}`;
    } else {
      event.timeRange = "All day";
    }
    return event;
  });
}

// Fetched events keep what the user set on them; local events stay, winning over a fetched
// event with the same id.
export function mergeFetchedEvents(stored: CalendarEvent[], fetched: CalendarEvent[]): CalendarEvent[] {
  const byId = new Map(stored.map((e) => [e.id, e]));
  const local = stored.filter(isLocalEvent);
  const localIds = new Set(local.map((e) => e.id));
  const kept = fetched.map((e) => {
    const old = byId.get(e.id);
    if (!old) return e;
    return {
      ...e,
      color: old.color ?? e.color,
      isCompleted: old.isCompleted ?? e.isCompleted,
      meetingUrl: old.meetingUrl ?? e.meetingUrl,
      reminderMinutes: old.reminderMinutes !== undefined ? old.reminderMinutes : e.reminderMinutes,
    };
  });
  return [...kept.filter((e) => !localIds.has(e.id)), ...local];
}

// Start and end of an event on its local date; an event without an end lasts 30 minutes.
export function parseEventDateTime(event: Pick<CalendarEvent, "dateStr" | "startTime" | "endTime">): { start: Date; end: Date } | null {
  try {
    const parts = (event.dateStr ?? "").split("T")[0].split("-");
    if (parts.length < 3) return null;
    const [y, m, d] = parts.map(Number);
    const start = new Date(y, m - 1, d);
    const startParts = parseTwelveHour(event.startTime);
    if (startParts) start.setHours(startParts[0], startParts[1], 0, 0);
    if (Number.isNaN(start.getTime())) return null;
    const endParts = parseTwelveHour(event.endTime);
    let end: Date;
    if (endParts) {
      end = new Date(y, m - 1, d);
      end.setHours(endParts[0], endParts[1], 0, 0);
    } else {
      end = new Date(start.getTime() + 30 * 60_000);
    }
    return { start, end };
  } catch {
    return null;
  }
}

export function findImminentMeeting(events: CalendarEvent[], withinMinutes = 10, now: Date = new Date()) {
  const today = localDateStr(now);
  for (const event of events) {
    if (event.isCompleted) continue;
    const times = parseEventDateTime(event);
    if (!times || localDateStr(times.start) !== today) continue;
    if (now >= times.start && now <= times.end) return { event, minutesUntilStart: 0, isOngoing: true };
    const ahead = (times.start.getTime() - now.getTime()) / 60_000;
    if (ahead >= 0 && ahead <= withinMinutes) return { event, minutesUntilStart: Math.round(ahead), isOngoing: false };
  }
  return null;
}

export function findRecentlyConcludedMeeting(events: CalendarEvent[], withinMinutes = 30, now: Date = new Date()) {
  const today = localDateStr(now);
  for (const event of events) {
    if (event.isCompleted) continue;
    const times = parseEventDateTime(event);
    if (!times || localDateStr(times.start) !== today) continue;
    const since = (now.getTime() - times.end.getTime()) / 60_000;
    if (since >= 0 && since <= withinMinutes) return { event, minutesSinceEnd: Math.round(since) };
  }
  return null;
}

// The body of a Google insert or patch: the event's local start and end (an event without
// an end lasts one hour here), in the resolved time zone.
export function googleEventBody(event: CalendarEvent) {
  const parts = (event.dateStr ?? "").split("-").map(Number);
  const at = (time: string | undefined) => {
    const hm = parseTwelveHour(time);
    if (!hm || parts.length < 3) return null;
    return new Date(parts[0], parts[1] - 1, parts[2], hm[0], hm[1]);
  };
  const start = at(event.startTime) ?? new Date(parts[0], parts[1] - 1, parts[2]);
  const end = at(event.endTime) ?? new Date(start.getTime() + 3_600_000);
  const timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const body: Record<string, unknown> = {
    summary: event.title,
    description: event.description ?? "",
    start: { dateTime: start.toISOString(), timeZone },
    end: { dateTime: end.toISOString(), timeZone },
  };
  if (event.reminderMinutes === null) body.reminders = { useDefault: true };
  else if (event.reminderMinutes !== undefined)
    body.reminders = { useDefault: false, overrides: [{ method: "popup", minutes: event.reminderMinutes }] };
  return body;
}

// An error text without the private address (as typed, or URL-encoded, as a back-end error
// may quote it).
export function scrubAddress(text: string, address: string | null | undefined): string {
  const secret = address?.trim();
  if (!secret) return text;
  let out = text;
  for (const form of new Set([secret, encodeURIComponent(secret), address!]))
    if (form) out = out.split(form).join("[private address]");
  return out;
}
