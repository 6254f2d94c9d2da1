// The tasks page ("/tasks", "Action Items"): every action item from meetings, workspace notes
// and this page in one checklist, the sync dialog, and (view=calendar) the calendar.
// Query parameters: `view`, `q` (text search) and `taskId` (an item or lecture always shown).
import { CalendarClock, Check, CheckCircle2, Circle, Copy, Inbox, List, Loader2, RefreshCw, Send, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { useToast } from "../components/shell/Toasts";
import { api } from "../lib/api";
import { cn } from "../lib/cn";
import { errorText } from "../lib/errors";
import { getItem, setItem } from "../lib/storage";
import { kCustomTasksKey, readCustomTasks, setMarkOnFirstItem, type GlobalTask, type WorkspaceNoteLike } from "../lib/tasks";
import { useCalendarStore } from "../stores/calendar";
import { dateKey } from "./tasks/calendar";
import { CalendarView } from "./tasks/CalendarView";
import { counts, matchesFocus, mergeTasks, pendingMarkdown, visibleTasks, type TaskFilter } from "./tasks/rules";
import { SyncDialog } from "./tasks/SyncDialog";

let storeWarned = false;

// The typed items, newest first. A write that fails keeps the list in memory (logged once).
function storeCustom(list: GlobalTask[]) {
  if (!setItem(kCustomTasksKey, JSON.stringify(list)) && !storeWarned) {
    storeWarned = true;
    console.error("Typed action items could not be saved; they stay until the page closes.");
  }
}

function twelveHour(d: Date): string {
  const h = d.getHours();
  return `${h % 12 === 0 ? 12 : h % 12}:${String(d.getMinutes()).padStart(2, "0")} ${h < 12 ? "AM" : "PM"}`;
}

const kTabs: Array<{ id: TaskFilter; label: string }> = [
  { id: "all", label: "All" },
  { id: "mine", label: "My Tasks" },
  { id: "urgent", label: "Urgent" },
  { id: "done", label: "Completed" },
];

export function TasksPage() {
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const { showToast } = useToast();
  const view = params.get("view") === "calendar" ? "calendar" : "list";
  const q = params.get("q");
  const taskId = params.get("taskId");
  const [tasks, setTasks] = useState<GlobalTask[]>([]);
  // Typed items kept in memory too, so a failed write loses nothing while the page is open.
  const custom = useRef<GlobalTask[]>([]);
  const [loading, setLoading] = useState(true);
  const [filter, setFilter] = useState<TaskFilter>("all");
  const [text, setText] = useState("");
  const [syncOpen, setSyncOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const now = Date.now();
      const none = () => [] as unknown[];
      const [items, notes] = await Promise.all([
        api.getAllActionItems().then((a) => (Array.isArray(a) ? a : []), none),
        api.getWorkspaceNotes().then((n) => (Array.isArray(n) ? n : []), none),
      ]);
      const stored = getItem(kCustomTasksKey);
      if (stored !== null) JSON.parse(stored);
      const typed = stored !== null ? readCustomTasks(stored) : custom.current;
      custom.current = typed;
      setTasks(mergeTasks(typed, items, notes as WorkspaceNoteLike[], now));
    } catch (e) {
      console.error("Failed to fetch action items", e);
      setTasks([]);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") input.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const add = () => {
    const task = text.trim();
    if (!task) return;
    const now = Date.now();
    const item: GlobalTask = { id: `task_custom_${now}`, task, owner: "Me", priority: "medium", category: "general", status: "todo", createdAt: now };
    custom.current = [item, ...custom.current];
    storeCustom(custom.current);
    setTasks((list) => [item, ...list]);
    setText("");
  };

  const toggle = async (t: GlobalTask) => {
    const status = t.status === "done" ? "todo" : "done";
    setTasks((list) => list.map((x) => (x.id === t.id ? { ...x, status } : x)));
    try {
      if (custom.current.some((x) => x.id === t.id)) {
        custom.current = custom.current.map((x) => (x.id === t.id ? { ...x, status } : x));
        storeCustom(custom.current);
      } else if (t.id.startsWith("note_task_")) {
        const notes = (await api.getWorkspaceNotes()) as WorkspaceNoteLike[];
        const note = notes.find((n) => String(n.id) === t.lectureId);
        if (!note) return;
        await api.updateWorkspaceNote(String(note.id), note.title ?? "", setMarkOnFirstItem(note.content ?? "", t.task, status === "done"));
      } else if (t.lectureId) {
        await api.updateActionItemStatus(t.lectureId, t.task, status);
      }
    } catch (e) {
      console.error("Failed to update the action item:", errorText(e));
    }
  };

  const remove = (t: GlobalTask) => {
    custom.current = custom.current.filter((x) => x.id !== t.id);
    storeCustom(custom.current);
    setTasks((list) => list.filter((x) => x.id !== t.id));
    showToast("Task removed", "info");
  };

  const focusBlock = async (t: GlobalTask) => {
    const start = new Date(Date.now() + 15 * 60_000);
    const end = new Date(start.getTime() + 30 * 60_000);
    const startTime = twelveHour(start);
    const endTime = twelveHour(end);
    try {
      await useCalendarStore.getState().addEvent({
        title: `Focus: ${t.task}`,
        description: `Dedicated focus block for action item${t.lectureTitle ? ` from "${t.lectureTitle}"` : ""}`,
        dateStr: dateKey(start),
        dayNum: start.getDate(),
        monthStr: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][start.getMonth()],
        dayOfWeek: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"][start.getDay()],
        startTime,
        endTime,
        timeRange: `${startTime} – ${endTime}`,
        type: "lumora",
        color: "#6366f1",
        lectureId: t.lectureId,
      });
      showToast("Scheduled 30m focus block on calendar!", "success");
    } catch {
      showToast("Could not schedule calendar block", "error");
    }
  };

  const c = counts(tasks);
  const pending = tasks.filter((t) => t.status === "todo");
  const shown = visibleTasks(tasks, filter, q, taskId);
  const syncItems = shown.some((t) => t.status === "todo") ? shown.filter((t) => t.status === "todo") : shown;
  const percent = tasks.length ? Math.round((c.done / tasks.length) * 100) : 0;

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(pendingMarkdown(pending));
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
      showToast(`Copied ${pending.length} pending tasks to clipboard`, "success");
    } catch {
      showToast("Failed to copy to clipboard", "error");
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 overflow-hidden px-8 py-6">
      <header className="flex flex-wrap items-end gap-4">
        <div className="flex-1">
          <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Deliverables &amp; Follow-ups</span>
          <h1 className="text-2xl font-semibold">Action Items</h1>
          <p className="text-sm text-muted-foreground" data-testid="summary">
            {c.pending === 0 ? `All caught up · ${c.done} completed` : `${c.pending} pending ${c.pending === 1 ? "task" : "tasks"} · ${c.done} completed`}
          </p>
        </div>
        <button
          type="button"
          aria-label="Refresh"
          className="rounded-lg p-2 hover:bg-white/10"
          onClick={() => void load().then(() => showToast("Action items refreshed", "success"))}
        >
          <RefreshCw className={cn("h-4 w-4", loading && "animate-spin")} />
        </button>
        <button type="button" className="flex items-center gap-2 rounded-lg border border-[var(--border)] px-3 py-1.5 text-sm" onClick={() => setSyncOpen(true)}>
          <Send className="h-4 w-4" /> Sync <span className="rounded-full bg-white/10 px-1.5 text-xs">{c.pending}</span>
        </button>
        <div className="flex rounded-lg bg-white/5 p-0.5 text-sm" role="radiogroup" aria-label="View">
          <button type="button" role="radio" aria-checked={view === "list"} className={cn("flex items-center gap-1 rounded-md px-2 py-1", view === "list" && "bg-white/10")} onClick={() => setParams({})}>
            <List className="h-4 w-4" /> List
          </button>
          <button type="button" role="radio" aria-checked={view === "calendar"} className={cn("flex items-center gap-1 rounded-md px-2 py-1", view === "calendar" && "bg-white/10")} onClick={() => setParams({ view: "calendar" })}>
            <CalendarClock className="h-4 w-4" /> Calendar
          </button>
        </div>
      </header>

      {view === "calendar" ? (
        <CalendarView />
      ) : (
        <div className="flex min-h-0 flex-1 flex-col gap-3">
          {c.urgent > 0 && (
            <div className="flex items-center justify-between rounded-lg bg-red-500/10 px-4 py-2 text-sm text-red-300" data-testid="urgent-banner">
              <span>{`${c.urgent} urgent item${c.urgent > 1 ? "s" : ""} require attention`}</span>
              {filter !== "urgent" && (
                <button type="button" className="hover:underline" onClick={() => setFilter("urgent")}>View urgent →</button>
              )}
            </div>
          )}
          <div className="flex items-center gap-2 rounded-xl border border-[var(--border)] px-3 py-2">
            <input
              ref={input}
              className="flex-1 bg-transparent text-sm outline-none"
              placeholder="Add an action item… (Press Enter to save)"
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && add()}
            />
            <kbd className="text-xs text-muted-foreground">{text ? "Enter ↵" : "⌘K"}</kbd>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <div role="tablist" aria-label="Filter" className="flex gap-1">
              {kTabs.map((t) => (
                <button key={t.id} type="button" role="tab" aria-selected={filter === t.id} className={cn("rounded-lg px-3 py-1 text-sm", filter === t.id ? "bg-white/10" : "hover:bg-white/5")} onClick={() => setFilter(t.id)}>
                  {t.label} <span className="text-xs text-muted-foreground">{t.id === "all" ? c.pending : t.id === "mine" ? c.mine : t.id === "urgent" ? c.urgent : c.done}</span>
                </button>
              ))}
            </div>
            {tasks.length > 0 && (
              <div className="flex flex-1 items-center gap-2 text-xs text-muted-foreground" data-testid="progress">
                <div className="h-1.5 flex-1 rounded-full bg-white/10">
                  <div className="h-full rounded-full bg-[var(--accent)]" style={{ width: `${percent}%` }} />
                </div>
                {`${percent}%`}
              </div>
            )}
            <button type="button" disabled={pending.length === 0} className="flex items-center gap-1 rounded-lg px-3 py-1 text-sm hover:bg-white/5 disabled:opacity-40" onClick={() => void copy()}>
              {copied ? <Check className="h-4 w-4" /> : <Copy className="h-4 w-4" />} Copy markdown
            </button>
          </div>
          {(q || taskId) && (
            <div className="flex items-center justify-between rounded-lg bg-[var(--accent-dim)] px-4 py-2 text-sm" data-testid="filter-banner">
              <span>{`Filtered for: "${q ?? taskId}"`}</span>
              <button type="button" className="hover:underline" onClick={() => setParams({})}>Clear</button>
            </div>
          )}
          <div className="min-h-0 flex-1 overflow-y-auto">
            {loading && tasks.length === 0 ? (
              <div className="flex justify-center py-16"><Loader2 className="h-6 w-6 animate-spin" aria-label="Loading" /></div>
            ) : shown.length === 0 ? (
              <div className="flex flex-col items-center gap-2 py-16 text-center">
                <Inbox className="h-8 w-8 text-muted-foreground" />
                <h3 className="font-semibold">{filter === "done" ? "No completed tasks yet" : "Inbox zero"}</h3>
                <p className="max-w-sm text-sm text-muted-foreground">
                  {filter === "done"
                    ? "Tasks you complete will appear here for reference and sync."
                    : "You're all caught up. New deliverables mentioned in meetings or notes will automatically appear here."}
                </p>
              </div>
            ) : (
              <ul className="flex flex-col gap-1">
                {shown.map((t) => {
                  const done = t.status === "done";
                  const marked = matchesFocus(t, taskId) || (!!q && t.task.toLowerCase().includes(q.toLowerCase()));
                  return (
                    <li key={t.id} data-task-id={t.id} data-highlight={marked || undefined} className={cn("group flex items-start gap-3 rounded-lg px-3 py-2 hover:bg-white/5", marked && "ring-1 ring-[var(--accent)]")}>
                      <button type="button" aria-label={done ? "Mark incomplete" : "Mark complete"} onClick={() => void toggle(t)}>
                        {done ? <CheckCircle2 className="h-5 w-5 text-[var(--accent)]" /> : <Circle className="h-5 w-5 text-muted-foreground" />}
                      </button>
                      <div className="flex min-w-0 flex-1 flex-col gap-1">
                        <span className="flex items-center gap-2 text-sm">
                          {!done && t.priority === "urgent" && <span className="rounded bg-red-500/20 px-1.5 text-[10px] text-red-300 uppercase">Urgent</span>}
                          <span className={cn(done && "text-muted-foreground line-through")} data-testid="task-text">{t.task}</span>
                        </span>
                        {!done && (
                          <span className="flex flex-wrap gap-2 text-[11px] text-muted-foreground">
                            {t.timestamp && <span>{`⏱ ${t.timestamp}`}</span>}
                            {t.lectureId && (
                              <button type="button" title={`Open note: ${t.lectureTitle}`} className="hover:text-[var(--accent)]" onClick={() => navigate(`/notes?noteId=${encodeURIComponent(t.lectureId!)}`)}>
                                {t.lectureTitle}
                              </button>
                            )}
                            {t.dueDate && <span>{t.dueDate}</span>}
                            {t.owner && t.owner.toLowerCase() !== "me" && (
                              <span>
                                <span className="mr-1 rounded-full bg-white/10 px-1">{t.owner.charAt(0).toUpperCase()}</span>
                                {t.owner}
                              </span>
                            )}
                          </span>
                        )}
                      </div>
                      <span className="flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                        {!done && (
                          <button type="button" title="Block 30m focus time on calendar" aria-label="Block 30m focus time on calendar" onClick={() => void focusBlock(t)}>
                            <CalendarClock className="h-4 w-4" />
                          </button>
                        )}
                        <button type="button" title="Delete task" aria-label="Delete task" onClick={() => remove(t)}>
                          <Trash2 className="h-4 w-4" />
                        </button>
                      </span>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </div>
      )}
      <SyncDialog open={syncOpen} onClose={() => setSyncOpen(false)} items={syncItems} urgentOnly={filter === "urgent"} />
    </div>
  );
}
