// The tasks page's own rules over the shared action-item list (../../lib/tasks): the merged
// list, which items show, and the texts handed to the clipboard, Slack, Notion and e-mail.
import { backendTasks, noteTasks, type GlobalTask, type WorkspaceNoteLike } from "../../lib/tasks";

export type TaskFilter = "all" | "mine" | "urgent" | "done";

const kUrgentWords = /urgent|asap/i;

// Typed items, then meeting items, then note items; an id seen twice keeps the first place
// and the later record.
export function mergeTasks(custom: GlobalTask[], items: unknown[], notes: WorkspaceNoteLike[], now: number): GlobalTask[] {
  const fromNotes = noteTasks(notes, now).map((t) => ({ ...t, priority: kUrgentWords.test(t.task) ? "urgent" : "medium" }));
  const merged = new Map<string, GlobalTask>();
  for (const t of [...custom, ...backendTasks(items, now), ...fromNotes]) merged.set(t.id, t);
  return [...merged.values()];
}

const isMine = (t: GlobalTask) => (t.owner ?? "").toLowerCase() === "me";

export function matchesFocus(t: GlobalTask, taskId: string | null): boolean {
  return !!taskId && (t.id === taskId || t.lectureId === taskId);
}

export function matchesFilter(t: GlobalTask, filter: TaskFilter): boolean {
  if (filter === "done") return t.status === "done";
  if (t.status !== "todo") return false;
  if (filter === "mine") return isMine(t);
  if (filter === "urgent") return t.priority === "urgent";
  return true;
}

// The rows shown: the `taskId` item always; else the text search, then the tab. Newest first.
export function visibleTasks(tasks: GlobalTask[], filter: TaskFilter, q: string | null, taskId: string | null): GlobalTask[] {
  const needle = (q ?? "").toLowerCase();
  return tasks
    .filter((t) => matchesFocus(t, taskId) || ((!needle || t.task.toLowerCase().includes(needle)) && matchesFilter(t, filter)))
    .sort((a, b) => b.createdAt - a.createdAt);
}

export function counts(tasks: GlobalTask[]) {
  const pending = tasks.filter((t) => t.status === "todo");
  return {
    pending: pending.length,
    mine: pending.filter(isMine).length,
    urgent: pending.filter((t) => t.priority === "urgent").length,
    done: tasks.length - pending.length,
  };
}

// "Copy markdown": the pending items as a check list.
export function pendingMarkdown(pending: GlobalTask[]): string {
  const lines = pending.map((t) => {
    const owner = t.owner && t.owner !== "Unassigned" && t.owner !== "Me" ? ` @${t.owner}` : "";
    const due = t.dueDate ? ` (Due: ${t.dueDate})` : "";
    return `- [ ] ${t.task}${owner}${due}`;
  });
  return [`### Pending Action Items (${pending.length})`, "", ...lines].join("\n");
}

export function shortDate(now: Date): string {
  return now.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
}

// The checklist handed to Notion, e-mail and the clipboard.
export function checklistText(items: GlobalTask[], now: Date): string {
  const lines = items.map((t) => {
    let line = `- ${t.status === "done" ? "[x]" : "[ ]"} ${t.task}`;
    if (t.owner) line += ` *(@${t.owner})*`;
    if (t.dueDate) line += ` — Due: ${t.dueDate}`;
    if (t.timestamp) line += ` \`[${t.timestamp}]\``;
    if (t.lectureTitle) line += ` *(Source: ${t.lectureTitle})*`;
    return line;
  });
  return [`# 🚀 Action Items — ${shortDate(now)}`, `*Exported from LUMORA Meeting Assistant (${items.length} tasks)*`, "", ...lines].join("\n");
}

export const kSlackLineLimit = 30;

export function slackPayload(items: GlobalTask[]) {
  const content = items
    .slice(0, kSlackLineLimit)
    .map((t, i) => {
      let line = `• [ ] *${i + 1}.* ${t.task}`;
      if (t.owner) line += ` *(@${t.owner})*`;
      if (t.dueDate) line += ` — Due: ${t.dueDate}`;
      if (t.timestamp) line += ` \`[${t.timestamp}]\``;
      return line;
    })
    .join("\n");
  return {
    title: `Action Items Digest (${items.length} tasks)`,
    content,
    summary: "Here are the latest pending action items extracted by LUMORA:",
  };
}

export function emailAddress(items: GlobalTask[], now: Date): string {
  const subject = `Action Items Digest — ${shortDate(now)} (${items.length} tasks)`;
  const body = checklistText(items, now).slice(0, 2500);
  return `mailto:?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

// A stored Notion credential: JSON with the secret under `secret` or `token` and the page
// under `pageId` or `page_id`; text that is not JSON is the secret itself.
export function readNotionCredential(stored: string): { secret: string; pageId: string } {
  try {
    const v = JSON.parse(stored) as unknown;
    if (v && typeof v === "object") {
      const o = v as Record<string, unknown>;
      const text = (x: unknown) => (typeof x === "string" ? x.trim() : "");
      return { secret: text(o.secret) || text(o.token), pageId: text(o.pageId) || text(o.page_id) };
    }
  } catch {
    // not JSON: the whole text is the secret
  }
  return { secret: stored.trim(), pageId: "" };
}
