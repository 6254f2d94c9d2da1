// Action items gathered from every source: the program's meeting action items, check-box
// lines typed into workspace notes, and items typed on the tasks page. Pure rules only; the
// loading hook lives in ../stores/globalTasks.
//
// A note task is a typed check-box line ("[ ] …", "- [ ] …", "[x] …", "- [x] …"). Ticking one
// writes the mark back into the note; the two screens that do so differ on purpose:
// `setMarkOnEveryLine` (the companion) flips the mark on every line containing the text,
// `setMarkOnFirstItem` (the tasks page) only the first "[ ] " + text.

export type TaskPriority = "urgent" | "high" | "medium" | "low";
export type TaskStatus = "todo" | "done";

export interface GlobalTask {
  id: string;
  lectureId?: string;
  lectureTitle?: string;
  task: string;
  owner?: string;
  rawQuote?: string;
  timestamp?: string;
  dueDate?: string;
  dueDateIso?: string;
  priority: string;
  category: string;
  status: TaskStatus;
  createdAt: number;
}

export const kCustomTasksKey = "lumora_custom_global_tasks";
export const kNoteTaskPrefix = "note_task_";

export interface WorkspaceNoteLike {
  id: string | number;
  title?: string | null;
  content?: string | null;
  updatedAt?: string | number | null;
}

// A bracketed time such as "[12:04]" or "[1:02:03]".
const kBracketTime = /\[(\d{1,2}:\d{2}(?::\d{2})?)\]/;

// The text without its bracketed time, and that time.
export function splitTimestamp(text: string): { text: string; timestamp?: string } {
  const m = kBracketTime.exec(text);
  if (!m) return { text: text.trim() };
  return { text: text.replace(m[0], " ").replace(/\s+/g, " ").trim(), timestamp: m[1] };
}

// The lines of a note's content as its tasks are read: every HTML tag is a line break.
export function contentLines(content: string): string[] {
  return content.replace(/<[^>]*>/g, "\n").split(/\r?\n/);
}

const kMarks: Array<[string, boolean]> = [
  ["- [ ]", false],
  ["- [x]", true],
  ["[ ]", false],
  ["[x]", true],
];

// A check-box line's state and text, or null for any other line.
export function readCheckLine(line: string): { done: boolean; text: string } | null {
  const trimmed = line.trim();
  for (const [mark, done] of kMarks) if (trimmed.startsWith(mark)) return { done, text: trimmed.slice(mark.length).trim() };
  return null;
}

function noteTime(note: WorkspaceNoteLike, now: number): number {
  if (typeof note.updatedAt === "number") return note.updatedAt;
  const parsed = note.updatedAt ? Date.parse(note.updatedAt) : NaN;
  return Number.isNaN(parsed) ? now : parsed;
}

export function noteTasks(notes: WorkspaceNoteLike[], now: number = Date.now()): GlobalTask[] {
  const tasks: GlobalTask[] = [];
  for (const note of notes) {
    if (!note || (typeof note.id !== "string" && typeof note.id !== "number")) continue;
    const noteId = String(note.id);
    contentLines(note.content ?? "").forEach((line, index) => {
      const check = readCheckLine(line);
      if (!check) return;
      const { text, timestamp } = splitTimestamp(check.text);
      tasks.push({
        id: `${kNoteTaskPrefix}${noteId}_${index}`,
        lectureId: noteId,
        lectureTitle: note.title || "Workspace Note",
        task: text,
        owner: "Me",
        timestamp,
        priority: "medium",
        category: "general",
        status: check.done ? "done" : "todo",
        createdAt: noteTime(note, now),
      });
    });
  }
  return tasks;
}

type BackendItem = Record<string, unknown>;

const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

// The program's action items, in their order (item i is i seconds older than the one before).
export function backendTasks(items: unknown[], now: number = Date.now()): GlobalTask[] {
  return items
    .filter((item): item is BackendItem => !!item && typeof item === "object")
    .map((item, i) => {
      const lectureId = str(item.lectureId) ?? str(item.lecture_id);
      const split = splitTimestamp(str(item.task) ?? "");
      return {
        id: str(item.id) ?? `backend_item_${lectureId ?? ""}_${i}`,
        lectureId,
        lectureTitle: str(item.lectureTitle) ?? str(item.lecture_title) ?? "Meeting Note",
        task: split.text,
        owner: str(item.owner) ?? "Me",
        rawQuote: str(item.rawQuote) ?? str(item.raw_quote),
        timestamp: str(item.timestamp) ?? str(item.timestamp_str) ?? split.timestamp,
        dueDate: str(item.dueDate) ?? str(item.due_date),
        dueDateIso: str(item.dueDateIso) ?? str(item.due_date_iso),
        priority: (str(item.priority) ?? "medium").toLowerCase(),
        category: (str(item.category) ?? "general").toLowerCase(),
        status: str(item.status) === "done" ? "done" : "todo",
        createdAt: now - i * 1000,
      };
    });
}

const kPriorityRank: Record<string, number> = { urgent: 3, high: 2, medium: 1, low: 0 };

// Open tasks first by priority (unknown counts as medium), then newest first.
export function openTasksInOrder(tasks: GlobalTask[]): GlobalTask[] {
  const rank = (t: GlobalTask) => kPriorityRank[t.priority] ?? 1;
  return tasks.filter((t) => t.status === "todo").sort((a, b) => rank(b) - rank(a) || b.createdAt - a.createdAt);
}

// The content's lines and the separators between them (tags, line breaks), so a rewrite
// keeps everything but the marks it changes.
function splitKeeping(content: string): string[] {
  return content.split(/(<[^>]*>|\r?\n)/);
}

// Companion: on every line that contains `text`, "[ ]" becomes "[x]" (done) or back.
export function setMarkOnEveryLine(content: string, text: string, done: boolean): string {
  if (!text) return content;
  const [from, to] = done ? ["[ ]", "[x]"] : ["[x]", "[ ]"];
  return splitKeeping(content)
    .map((part, i) => (i % 2 === 0 && part.includes(text) ? part.replace(from, to) : part))
    .join("");
}

// Tasks page: only the first "[ ] " + text becomes "[x] " + text (or the reverse).
export function setMarkOnFirstItem(content: string, text: string, done: boolean): string {
  const [from, to] = done ? [`[ ] ${text}`, `[x] ${text}`] : [`[x] ${text}`, `[ ] ${text}`];
  const at = content.indexOf(from);
  return at < 0 ? content : content.slice(0, at) + to + content.slice(at + from.length);
}

// The typed items kept by the tasks page (an unreadable value counts as none).
export function readCustomTasks(text: string | null): GlobalTask[] {
  if (!text) return [];
  try {
    const list = JSON.parse(text) as unknown;
    return Array.isArray(list) ? (list.filter((t) => t && typeof t === "object" && typeof t.id === "string") as GlobalTask[]) : [];
  } catch {
    return [];
  }
}
