// The desktop companion: a character floating in a corner of the main window. A click opens
// its panel (Agenda, Tasks, Focus, and a search over action items and notes). While it is
// tucked away or hidden nothing is drawn, but the meeting watch and the focus timer run on.
import { motion, useMotionValue } from "framer-motion";
import { CalendarClock, CheckCircle2, Clock, Pause, Play, RotateCcw, Search, Timer, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { cn } from "../../lib/cn";
import {
  companionSearch,
  focusBlockFor,
  followUpDraft,
  hoverLabel,
  mmss,
  nextMeeting,
  relatedLecture,
  viewOnOpen,
  type CompanionView,
  type Imminent,
} from "../../lib/companion";
import { openUrl } from "../../lib/shell";
import { getItem, setItem } from "../../lib/storage";
import { openTasksInOrder, type GlobalTask } from "../../lib/tasks";
import { findImminentMeeting, findRecentlyConcludedMeeting, type CalendarEvent } from "../../lib/calendar";
import { useCalendarStore } from "../../stores/calendar";
import { companionById, useCompanionStore, useFocusStore } from "../../stores/companion";
import { useGlobalTasks } from "../../stores/globalTasks";
import { useLectureStore } from "../../stores/lectures";
import { useToast } from "../shell/Toasts";
import { CompanionFigure } from "./CompanionFigure";

export const kPositionKey = "pet-position";
export const kMeetingWatchMs = 20_000;
export const kSnoozeMs = 5 * 60_000;

function readPosition(): { x: number; y: number } {
  try {
    const saved = JSON.parse(getItem(kPositionKey) ?? "null") as { x?: unknown; y?: unknown } | null;
    if (saved && typeof saved.x === "number" && typeof saved.y === "number") return { x: saved.x, y: saved.y };
  } catch {
    // unreadable: the corner
  }
  return { x: 0, y: 0 };
}

function timeOf(event: CalendarEvent): string {
  return event.timeRange || event.startTime || "";
}

export function CompanionWidget() {
  const { selectedPetId, petSize, isTuckedAway, hidePet } = useCompanionStore();
  const companion = companionById(selectedPetId);
  const events = useCalendarStore((s) => s.events);
  // Loaded when first wanted (a hover or the panel), not with every window.
  const { tasks, toggleTaskStatus, refetch } = useGlobalTasks({ loadOnMount: false });
  const lectures = useLectureStore((s) => s.lectures);
  const focus = useFocusStore();
  const { showToast } = useToast();
  const navigate = useNavigate();

  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [view, setView] = useState<CompanionView>("agenda");
  const [query, setQuery] = useState("");
  const [now, setNow] = useState(() => Date.now());
  const [snoozedAt, setSnoozedAt] = useState<number | null>(null);
  const [copied, setCopied] = useState(false);
  const [busyTask, setBusyTask] = useState<string | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const dragged = useRef(false);
  const start = useMemo(readPosition, []);
  const x = useMotionValue(start.x);
  const y = useMotionValue(start.y);
  const position = useRef(start);

  // The task list and (when nothing loaded them yet) the lectures, once, when first wanted.
  const loaded = useRef(false);
  const wantData = () => {
    if (loaded.current) return;
    loaded.current = true;
    void refetch();
    if (useLectureStore.getState().lectures.length === 0) void useLectureStore.getState().fetchLectures();
  };

  // Meeting watch.
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), kMeetingWatchMs);
    return () => clearInterval(timer);
  }, [events]);

  // Focus ticking, and the toast when a session ends.
  useEffect(() => {
    if (!focus.isRunning) return;
    const timer = setInterval(() => useFocusStore.getState().tick(), 1000);
    return () => clearInterval(timer);
  }, [focus.isRunning]);
  const wasRunning = useRef(focus.isRunning);
  useEffect(() => {
    if (wasRunning.current && !focus.isRunning && focus.timeLeft === 0)
      showToast(
        focus.mode === "focus" ? "Focus session complete! Time for a refreshing break 🎉" : "Break finished! Ready for deep work?",
        focus.mode === "focus" ? "success" : "info",
      );
    wasRunning.current = focus.isRunning;
  }, [focus.isRunning, focus.timeLeft, focus.mode, showToast]);

  // A press outside the panel closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || button.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const nowDate = new Date(now);
  const snoozed = snoozedAt !== null && now - snoozedAt < kSnoozeMs;
  const imminent: Imminent | null = snoozed ? null : findImminentMeeting(events, 10, nowDate);
  const concluded = findRecentlyConcludedMeeting(events, 30, nowDate);
  const next = nextMeeting(events, now);
  const related = relatedLecture((imminent?.event ?? next)?.title ?? "", lectures);
  const openTasks = openTasksInOrder(tasks);
  const hits = companionSearch(query, tasks, lectures);

  if (hidePet || isTuckedAway) return null;

  const toggleOpen = () => {
    if (dragged.current) return; // the press moved the widget
    wantData();
    if (!open) setView(viewOnOpen(view, !!(imminent || concluded || next), openTasks.length, focus.isRunning));
    setOpen(!open);
    setHovered(false);
  };

  const openLecture = (id: string) => {
    setOpen(false);
    navigate(id.startsWith("note_") ? "/notes" : `/lectures/${encodeURIComponent(id)}`);
  };

  const done = async (task: GlobalTask) => {
    if (busyTask) return;
    setBusyTask(task.id);
    try {
      await toggleTaskStatus(task);
      showToast("Action item completed!", "success");
    } catch {
      showToast("Failed to update task", "error");
    } finally {
      setBusyTask(null);
    }
  };

  const block = async (task: GlobalTask) => {
    try {
      await useCalendarStore.getState().addEvent(focusBlockFor(task, Date.now()));
      showToast("Scheduled 30m focus block on calendar!", "success");
    } catch {
      showToast("Could not schedule calendar block", "error");
    }
  };

  const join = (url: string) => {
    openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
  };

  const copyFollowUp = (meeting: CalendarEvent) => {
    void navigator.clipboard
      .writeText(followUpDraft(meeting, tasks))
      .then(() => {
        setCopied(true);
        showToast("Follow-up email copied to clipboard!", "success");
        setTimeout(() => setCopied(false), 2000);
      })
      .catch((e) => console.error("Copying the follow-up failed:", e));
  };

  const agenda = () => {
    if (imminent) {
      const { event } = imminent;
      const about = related ? (related as { summary?: string }).summary || related.description || "Review meeting topics" : "";
      return (
        <div className="flex flex-col gap-2">
          <span className="text-xs font-semibold text-[var(--accent)]">
            {imminent.isOngoing ? "Happening Now" : `Starts in ${imminent.minutesUntilStart}m`}
          </span>
          <span className="text-xs text-[var(--text-muted)]">{timeOf(event)}</span>
          <span className="font-semibold">{event.title}</span>
          {related && (
            <p className="text-xs text-[var(--text-secondary)]">
              Prior Note: {about.slice(0, 110)}...
            </p>
          )}
          <div className="flex flex-wrap gap-1.5">
            <button
              className="btn btn-secondary px-2 py-1 text-xs"
              onClick={() => {
                setSnoozedAt(Date.now());
                showToast("Meeting alert snoozed for 5 minutes", "info");
              }}
            >
              Snooze 5m
            </button>
            {related && (
              <button className="btn btn-secondary px-2 py-1 text-xs" onClick={() => openLecture(related.id)}>
                Note
              </button>
            )}
            {event.meetingUrl ? (
              <button className="btn btn-primary px-2 py-1 text-xs" onClick={() => join(event.meetingUrl!)}>
                Join Now
              </button>
            ) : (
              <button className="btn btn-primary px-2 py-1 text-xs" onClick={() => navigate("/tasks?view=calendar")}>
                Calendar
              </button>
            )}
          </div>
        </div>
      );
    }
    if (concluded) {
      const { event, minutesSinceEnd } = concluded;
      return (
        <div className="flex flex-col gap-2">
          <span className="text-xs font-semibold">Concluded {minutesSinceEnd}m ago</span>
          <p className="text-sm">"{event.title}" wrapped up. Send a quick follow-up while context is fresh.</p>
          <div className="flex flex-wrap gap-1.5">
            <button
              className="btn btn-secondary px-2 py-1 text-xs"
              onClick={() => {
                useCalendarStore.getState().toggleEventCompleted(event.id);
                showToast("Meeting marked as done", "success");
              }}
            >
              Mark Done
            </button>
            <button className="btn btn-primary px-2 py-1 text-xs" onClick={() => copyFollowUp(event)}>
              {copied ? "Copied!" : "Copy Follow-up Draft"}
            </button>
          </div>
        </div>
      );
    }
    if (next) {
      return (
        <div className="flex flex-col gap-2">
          <span className="text-xs font-semibold">Next on Calendar Today</span>
          <span className="text-xs text-[var(--text-muted)]">{timeOf(next)}</span>
          <span className="font-semibold">{next.title}</span>
          <p className="text-xs">Ready to prepare meeting notes?</p>
          <button className="btn btn-secondary self-start px-2 py-1 text-xs" onClick={() => navigate("/tasks?view=calendar")}>
            View Schedule
          </button>
        </div>
      );
    }
    return (
      <div className="flex flex-col gap-2">
        <span className="font-semibold">Schedule is Clear</span>
        <p className="text-xs">No more meetings scheduled for today.</p>
        <button
          className="btn btn-primary self-start px-2 py-1 text-xs"
          onClick={() => {
            setView("focus");
            focus.startSession(25, "focus");
          }}
        >
          Start 25m Focus Block
        </button>
      </div>
    );
  };

  const taskList = () => (
    <div className="flex flex-col gap-2">
      {openTasks.length === 0 && <p className="text-xs">All action items cleared!</p>}
      {openTasks.slice(0, 3).map((task) => (
        <div key={task.id} className="rounded-lg border border-[var(--border)] p-2 text-xs">
          <p className="font-medium">"{task.task}"</p>
          <div className="mt-1 flex items-center gap-1.5">
            <span className={cn("badge", task.priority === "urgent" && "text-destructive")}>{task.priority === "urgent" ? "Urgent" : "Task"}</span>
            <span className="truncate text-[var(--text-muted)]">{task.lectureTitle || "Workspace Note"}</span>
          </div>
          <div className="mt-1.5 flex gap-1.5">
            <button className="btn btn-secondary gap-1 px-2 py-0.5 text-[11px]" title="Block 30m Time on Calendar" onClick={() => void block(task)}>
              <CalendarClock className="size-3" /> 30m Block
            </button>
            <button className="btn btn-secondary gap-1 px-2 py-0.5 text-[11px]" title="Mark as completed" disabled={busyTask !== null} onClick={() => void done(task)}>
              <CheckCircle2 className="size-3" /> Done
            </button>
          </div>
        </div>
      ))}
      {openTasks.length > 3 && (
        <button className="text-left text-xs text-[var(--accent)]" onClick={() => navigate("/tasks")}>
          View all {openTasks.length} tasks in Action Items →
        </button>
      )}
    </div>
  );

  const focusView = () => {
    const main = focus.isRunning
      ? { label: "Pause", run: focus.pauseSession, Icon: Pause }
      : focus.timeLeft > 0 && focus.timeLeft < focus.totalDuration
        ? { label: "Resume", run: focus.resumeSession, Icon: Play }
        : { label: "Start 25m Focus", run: () => focus.startSession(25, focus.mode), Icon: Play };
    return (
      <div className="flex flex-col items-center gap-3">
        <div className="flex gap-1.5">
          <button aria-pressed={focus.mode === "focus"} className={cn("btn btn-secondary px-2 py-1 text-xs", focus.mode === "focus" && "text-[var(--accent)]")} onClick={() => focus.setMode("focus")}>
            Deep Focus
          </button>
          <button aria-pressed={focus.mode === "break"} className={cn("btn btn-secondary px-2 py-1 text-xs", focus.mode === "break" && "text-[var(--accent)]")} onClick={() => focus.setMode("break")}>
            Break (5m)
          </button>
        </div>
        <span className="font-mono text-3xl" data-testid="focus-time">
          {mmss(focus.timeLeft)}
        </span>
        <div className="flex gap-1.5">
          <button className="btn btn-primary gap-1 px-3 py-1 text-xs" onClick={main.run}>
            <main.Icon className="size-3.5" /> {main.label}
          </button>
          <button className="btn btn-ghost px-2 py-1" aria-label="Reset Session" title="Reset Session" onClick={focus.resetSession}>
            <RotateCcw className="size-3.5" />
          </button>
        </div>
      </div>
    );
  };

  return (
    <motion.div
      className="fixed right-6 bottom-20 z-[65] flex flex-col items-end gap-2"
      style={{ x, y }}
      data-testid="companion"
    >
      {open && (
        <div ref={panel} role="dialog" aria-label={`${companion.name} Companion`} className="card flex w-80 flex-col gap-3 p-3 shadow-lg" onPointerDownCapture={(e) => e.stopPropagation()}>
          <div className="flex items-center gap-1">
            {(["agenda", "tasks", "focus"] as const).map((v) => (
              <button key={v} aria-pressed={view === v} className={cn("btn btn-ghost gap-1 px-2 py-1 text-xs", view === v && "text-[var(--accent)]")} onClick={() => setView(v)}>
                {v === "agenda" ? <Clock className="size-3.5" /> : v === "tasks" ? <CheckCircle2 className="size-3.5" /> : <Timer className="size-3.5" />}
                {v === "agenda" ? "Agenda" : v === "tasks" ? "Tasks" : "Focus"}
              </button>
            ))}
            <button className="ml-auto" aria-label="Close Assistant" title="Close Assistant" onClick={() => setOpen(false)}>
              <X className="size-4" />
            </button>
          </div>
          <div className="min-h-24">
            {query.trim() ? (
              <div className="flex flex-col gap-2 text-xs">
                <div className="flex items-center justify-between">
                  <span>Search results for "{query.trim()}"</span>
                  <button className="text-[var(--accent)]" onClick={() => setQuery("")}>
                    Clear
                  </button>
                </div>
                {hits.length === 0 ? (
                  <p>No matching notes or action items found.</p>
                ) : (
                  hits.map((hit, i) => (
                    <button
                      key={i}
                      className="rounded-lg border border-[var(--border)] p-2 text-left"
                      onClick={() => hit.lectureId && openLecture(hit.lectureId)}
                    >
                      <span className="badge mr-1">{hit.type}</span>
                      <span className="font-medium">{hit.title}</span>
                      <p className="text-[var(--text-muted)]">{hit.snippet}</p>
                    </button>
                  ))
                )}
              </div>
            ) : view === "agenda" ? (
              agenda()
            ) : view === "tasks" ? (
              taskList()
            ) : (
              focusView()
            )}
          </div>
          <label className="flex items-center gap-2 rounded-lg border border-[var(--border)] px-2 py-1">
            <Search className="size-3.5" />
            <input
              className="flex-1 bg-transparent text-xs outline-none"
              aria-label="Ask the companion"
              placeholder={`Ask ${companion.name} anything about meetings, notes, or tasks...`}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            {query && (
              <button aria-label="Clear search" onClick={() => setQuery("")}>
                <X className="size-3" />
              </button>
            )}
          </label>
        </div>
      )}
      {hovered && !open && (
        <span role="tooltip" className="card px-2 py-1 text-xs shadow" data-testid="companion-label">
          {hoverLabel({ name: companion.name, imminent, isRunning: focus.isRunning, timeLeft: focus.timeLeft, openTaskCount: openTasks.length })}
        </span>
      )}
      <motion.button
        ref={button}
        aria-label={`Open ${companion.name} Companion`}
        className="rounded-full"
        whileHover={{ y: -3, scale: 1.05 }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          dragged.current = false;
          const from = { x: e.clientX, y: e.clientY };
          const base = position.current;
          // Kept inside the window: the widget sits 24 px from the right and 80 px from the bottom.
          const clampX = (v: number) => Math.min(16, Math.max(-window.innerWidth + petSize + 40, v));
          const clampY = (v: number) => Math.min(72, Math.max(-window.innerHeight + petSize + 100, v));
          const move = (ev: PointerEvent) => {
            const dx = ev.clientX - from.x;
            const dy = ev.clientY - from.y;
            if (!dragged.current && Math.hypot(dx, dy) < 4) return;
            dragged.current = true;
            x.set(clampX(base.x + dx));
            y.set(clampY(base.y + dy));
          };
          const up = () => {
            window.removeEventListener("pointermove", move);
            window.removeEventListener("pointerup", up);
            if (!dragged.current) return;
            position.current = { x: x.get(), y: y.get() };
            setItem(kPositionKey, JSON.stringify(position.current));
          };
          window.addEventListener("pointermove", move);
          window.addEventListener("pointerup", up);
        }}
        onMouseEnter={() => {
          wantData();
          setHovered(true);
        }}
        onMouseLeave={() => setHovered(false)}
        onClick={toggleOpen}
      >
        <CompanionFigure id={companion.id} size={petSize} focused={focus.isRunning} />
      </motion.button>
    </motion.div>
  );
}
