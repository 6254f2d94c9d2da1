// The desktop companion's rules: what its hover label says, which view opens, the meeting
// after now, the lecture related to a meeting, its search, the follow-up draft and the focus
// block it books.
import { localDateStr, parseEventDateTime, twelveHour, type CalendarEvent } from "./calendar";
import type { GlobalTask } from "./tasks";

export type CompanionView = "agenda" | "tasks" | "focus";

export function mmss(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}

export interface Imminent {
  event: CalendarEvent;
  minutesUntilStart: number;
  isOngoing: boolean;
}

export function hoverLabel(input: {
  name: string;
  imminent: Imminent | null;
  isRunning: boolean;
  timeLeft: number;
  openTaskCount: number;
}): string {
  const { name, imminent, isRunning, timeLeft, openTaskCount } = input;
  if (imminent) return `${imminent.isOngoing ? "Meeting now:" : `In ${imminent.minutesUntilStart}m:`} ${imminent.event.title}`;
  if (isRunning) return `Focusing: ${mmss(timeLeft)}`;
  if (openTaskCount > 0) return `${name} • ${openTaskCount} ${openTaskCount === 1 ? "task" : "tasks"} due`;
  return `${name} Copilot`;
}

export function viewOnOpen(current: CompanionView, hasMeeting: boolean, openTaskCount: number, isRunning: boolean): CompanionView {
  if (hasMeeting) return "agenda";
  if (openTaskCount > 0) return "tasks";
  if (isRunning) return "focus";
  return current;
}

// The earliest event not ticked off that starts after now.
export function nextMeeting(events: CalendarEvent[], now: number): CalendarEvent | null {
  let best: { event: CalendarEvent; at: number } | null = null;
  for (const event of events) {
    if (event.isCompleted) continue;
    const at = parseEventDateTime(event)?.start.getTime();
    if (at === undefined || at <= now) continue;
    if (!best || at < best.at) best = { event, at };
  }
  return best?.event ?? null;
}

export interface LectureLike {
  id: string;
  title?: string | null;
  description?: string | null;
  summary?: string | null;
  content?: string | null;
}

// The first lecture whose title contains any word of the meeting's title longer than 3 letters.
export function relatedLecture<T extends LectureLike>(title: string, lectures: T[]): T | null {
  const words = title.toLowerCase().split(/\s+/).filter((w) => w.length > 3);
  if (words.length === 0) return null;
  return lectures.find((l) => words.some((w) => (l.title ?? "").toLowerCase().includes(w))) ?? null;
}

export interface CompanionHit {
  type: "task" | "note";
  title: string;
  snippet: string;
  lectureId?: string;
}

function cut(text: string, n: number): string {
  return text.length > n ? `${text.slice(0, n)}...` : text;
}

// Up to 4 hits, tasks first.
export function companionSearch(text: string, tasks: GlobalTask[], lectures: LectureLike[]): CompanionHit[] {
  const q = text.trim().toLowerCase();
  if (!q) return [];
  const hits: CompanionHit[] = [];
  for (const task of tasks) {
    if (task.task.toLowerCase().includes(q) || (task.lectureTitle ?? "").toLowerCase().includes(q))
      hits.push({ type: "task", title: task.task, snippet: `Action item from "${task.lectureTitle || "Workspace"}"`, lectureId: task.lectureId });
  }
  for (const lecture of lectures) {
    const title = lecture.title ?? "";
    const about = lecture.summary || lecture.description || "";
    const content = lecture.content ?? "";
    const inMeta = title.toLowerCase().includes(q) || about.toLowerCase().includes(q);
    const at = content.toLowerCase().indexOf(q);
    if (!inMeta && at < 0) continue;
    let snippet: string;
    if (inMeta) snippet = about ? cut(about, 100) : "Discussion and meeting notes";
    else snippet = `...${content.slice(Math.max(0, at - 40), at + 100)}...`;
    hits.push({ type: "note", title: title || "Untitled Meeting Note", snippet, lectureId: lecture.id });
  }
  return hits.slice(0, 4);
}

export function followUpDraft(meeting: CalendarEvent, tasks: GlobalTask[]): string {
  const mine = tasks.filter((t) => (meeting.lectureId && t.lectureId === meeting.lectureId) || t.status === "todo").slice(0, 3);
  const items = mine.length
    ? mine.map((t) => `- [ ] ${t.task}`)
    : ["- [ ] Finalize notes and deliverables from meeting", "- [ ] Follow up on agreed timeline"];
  return [
    `Subject: Follow-up & Next Steps: ${meeting.title}`,
    "",
    "Hi everyone,",
    "",
    `Thank you for our meeting "${meeting.title}". Here is a concise summary and next steps:`,
    "",
    "Key Takeaways:",
    "- Discussed priority milestones and action items.",
    "- Confirmed alignment on deliverables.",
    "",
    "Action Items:",
    ...items,
    "",
    "Please let me know if anything needs adjustment.",
    "",
    "Best regards,",
  ].join("\n");
}

const kShortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const kShortDays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

// A 30-minute focus block starting in 15 minutes for a task.
export function focusBlockFor(task: GlobalTask, now: number): Omit<CalendarEvent, "id"> {
  const start = new Date(now + 15 * 60_000);
  const end = new Date(start.getTime() + 30 * 60_000);
  const startTime = twelveHour(start);
  const endTime = twelveHour(end);
  return {
    title: `Focus: ${task.task}`,
    description: `Dedicated focus block for action item${task.lectureTitle ? ` from "${task.lectureTitle}"` : ""}`,
    dateStr: localDateStr(start),
    dayNum: start.getDate(),
    monthStr: kShortMonths[start.getMonth()],
    dayOfWeek: kShortDays[start.getDay()],
    startTime,
    endTime,
    timeRange: `${startTime} – ${endTime}`,
    type: "lumora",
    color: "#6366f1",
    lectureId: task.lectureId,
  };
}
