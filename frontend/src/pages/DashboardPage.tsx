// The home page ("/"): greeting, study figures, the lecture to continue, cards due, the
// user's own action items, coming events (three at a time, each with a folder), the newest
// lectures, the folders and the browser-extension invitation. It only reads; each load that
// fails leaves its own section empty.
import NumberFlow from "@number-flow/react";
import { motion, useReducedMotion } from "framer-motion";
import { Check, ChevronLeft, ChevronRight, Circle, CheckCircle2, Folder as FolderIcon, Play, Plus, RefreshCw, Star, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { api, type Folder, type Lecture } from "../lib/api";
import { buildConfig } from "../lib/config";
import { cn } from "../lib/cn";
import { getItem, setItem } from "../lib/storage";
import { shellOpen } from "../lib/shell";
import { useAuthStore } from "../stores/auth";
import type { CalendarEvent } from "../lib/calendar";
import { useCalendarStore } from "../stores/calendar";
import { useLearningContext } from "../stores/commandCenter";
import { useFolderStore } from "../stores/folders";
import { useGlobalTasks } from "../stores/globalTasks";
import { useLectureStore } from "../stores/lectures";
import {
  continueLecture, eventNoteAddress, kFolderColours, myTasks, pageCount, pageOf, partOfDay, recentLectures, relativeTime,
} from "./dashboard/rules";

export const kDismissedBannerKey = "lumora_dismissed_extension_banner";

function Section({ children, className, label }: { children: ReactNode; className?: string; label?: string }) {
  const reduce = useReducedMotion();
  return (
    <motion.section
      aria-label={label}
      className={className}
      initial={reduce ? false : { opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.3 }}
    >
      {children}
    </motion.section>
  );
}

function Figure({ value, unit, label, testId }: { value: number; unit?: string; label: string; testId: string }) {
  return (
    <div className="flex items-baseline gap-1 rounded-xl bg-white/5 px-4 py-2" data-testid={testId} data-value={value}>
      <NumberFlow value={value} className="text-xl font-semibold" />
      {unit && <span className="text-xl font-semibold">{unit}</span>}
      <span className="ml-1 text-sm text-muted-foreground">{label}</span>
    </div>
  );
}

function FolderPicker({ eventId, onClose }: { eventId: string; onClose: () => void }) {
  const [folders, setFolders] = useState<Folder[]>([]);
  const [search, setSearch] = useState("");
  const current = useCalendarStore((s) => s.eventFolderMapping[eventId]);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    api.listFolders().then((f) => setFolders(f ?? []), (e) => console.error("Failed to load folders:", e));
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [onClose]);

  const assign = (id: string | null) => {
    useCalendarStore.getState().setEventFolder(eventId, id);
    onClose();
  };
  const create = async () => {
    const name = window.prompt("Folder name:");
    if (!name?.trim()) return;
    try {
      const folder = (await api.createFolder(name.trim())) as Folder;
      setFolders((list) => [folder, ...list]);
      assign(folder.id);
      // The row names its folder from the folder list.
      void useFolderStore.getState().fetchFolders().catch((e) => console.error("Failed to load folders:", e));
    } catch (e) {
      console.error("Failed to create folder:", e);
    }
  };
  const shown = folders.filter((f) => f.name.toLowerCase().includes(search.toLowerCase()));
  return (
    <div ref={box} role="menu" aria-label="Folder picker" className="absolute top-full right-0 z-20 mt-1 flex w-56 flex-col gap-1 rounded-lg border border-[var(--border)] bg-[var(--background)] p-2 shadow-xl">
      <input autoFocus className="rounded border border-[var(--border)] bg-transparent px-2 py-1 text-sm outline-none" placeholder="Search folders..." value={search} onChange={(e) => setSearch(e.target.value)} />
      <button type="button" role="menuitem" className="rounded px-2 py-1 text-left text-sm hover:bg-white/5" onClick={() => assign(null)}>My notes</button>
      {shown.map((f) => (
        <button key={f.id} type="button" role="menuitem" className="flex items-center justify-between rounded px-2 py-1 text-left text-sm hover:bg-white/5" onClick={() => assign(f.id)}>
          {f.name}
          {current === f.id && <Check className="h-3.5 w-3.5" aria-label="Current folder" />}
        </button>
      ))}
      <button type="button" role="menuitem" className="flex items-center gap-1 rounded px-2 py-1 text-left text-sm text-[var(--accent)] hover:bg-white/5" onClick={() => void create()}>
        <Plus className="h-3.5 w-3.5" /> New folder
      </button>
    </div>
  );
}

function ComingUp() {
  const navigate = useNavigate();
  const events = useCalendarStore((s) => s.events);
  const connected = useCalendarStore((s) => s.isConnected);
  const mapping = useCalendarStore((s) => s.eventFolderMapping);
  const folders = useFolderStore((s) => s.folders);
  const [page, setPage] = useState(0);
  const [spinning, setSpinning] = useState(false);
  const [picker, setPicker] = useState<string | null>(null);
  const pages = pageCount(events.length);
  const shown = pageOf(events, Math.min(page, pages - 1));

  useEffect(() => {
    if (useCalendarStore.getState().isConnected) void useCalendarStore.getState().syncNow().catch((e) => console.error("Calendar sync failed:", e));
  }, []);

  const sync = async () => {
    setSpinning(true);
    const started = Date.now();
    try {
      await useCalendarStore.getState().syncNow();
    } catch (e) {
      console.error("Calendar sync failed:", e);
    }
    setTimeout(() => setSpinning(false), Math.max(0, 500 - (Date.now() - started)));
  };

  const drag = (e: React.DragEvent, ev: CalendarEvent) => {
    e.dataTransfer.setData(
      "application/x-calendar-event",
      JSON.stringify({ id: ev.id, title: ev.title || "Meeting Note", timeRange: ev.timeRange || ev.startTime || "12:00 PM", dateStr: ev.dateStr || ev.dayOfWeek || ev.monthStr || "Today" }),
    );
  };

  return (
    <Section label="Coming up" className="flex flex-col gap-3 rounded-2xl border border-[var(--border)] p-4">
      <div className="flex items-center gap-2">
        <h2 className="font-semibold">Coming up</h2>
        <button type="button" className="text-xs text-[var(--accent)] hover:underline" onClick={() => navigate("/tasks?view=calendar")}>View all</button>
        <span className="ml-auto flex gap-1">
          {connected && (
            <button type="button" title="Sync Calendar Events" aria-label="Sync Calendar Events" className="rounded p-1 hover:bg-white/10" onClick={() => void sync()}>
              <RefreshCw className={cn("h-4 w-4", spinning && "animate-spin")} />
            </button>
          )}
          <button type="button" aria-label="Previous Range" disabled={page === 0} className="rounded p-1 hover:bg-white/10 disabled:opacity-30" onClick={() => setPage((p) => Math.max(0, p - 1))}>
            <ChevronLeft className="h-4 w-4" />
          </button>
          <button type="button" aria-label="Next Range" disabled={page >= pages - 1} className="rounded p-1 hover:bg-white/10 disabled:opacity-30" onClick={() => setPage((p) => Math.min(pages - 1, p + 1))}>
            <ChevronRight className="h-4 w-4" />
          </button>
        </span>
      </div>
      {!connected ? (
        <div className="flex flex-col items-start gap-2 text-sm text-muted-foreground">
          <p>Connect Google Calendar to sync your real meetings, study sessions, and events.</p>
          <button type="button" className="rounded-lg bg-[var(--accent)] px-3 py-1.5 text-sm font-medium text-black" onClick={() => useCalendarStore.getState().setSyncModalOpen(true)}>
            Connect Google Calendar
          </button>
        </div>
      ) : null}
      {connected && shown.length === 0 && <p className="text-sm text-muted-foreground">No upcoming events scheduled in your calendar.</p>}
      {shown.length > 0 && (
        <ul className="flex flex-col gap-2">
          {shown.map((ev) => {
            const folderId = mapping[ev.id];
            const folderName = folderId ? (folders.find((f) => f.id === folderId)?.name ?? "Folder") : "Add to folder";
            return (
              <li key={ev.id} data-event-id={ev.id} draggable onDragStart={(e) => drag(e, ev)} className="relative flex cursor-pointer items-center gap-3 rounded-lg px-2 py-1.5 hover:bg-white/5" onClick={() => navigate(eventNoteAddress(ev, folderId))}>
                <span className="flex w-10 flex-col items-center text-xs leading-tight">
                  <span className="text-base font-semibold">{ev.dayNum}</span>
                  <span className="text-muted-foreground">{ev.monthStr}</span>
                  <span className="text-muted-foreground">{ev.dayOfWeek}</span>
                </span>
                <span className="h-8 w-1 rounded-full" style={{ background: ev.color || "#ef4444" }} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm">{ev.title}</span>
                  <span className="block text-xs text-muted-foreground">{ev.timeRange}</span>
                </span>
                <span className="relative" onClick={(e) => e.stopPropagation()}>
                  <button type="button" className="flex items-center gap-1 rounded px-2 py-0.5 text-xs hover:bg-white/10" onClick={() => setPicker((p) => (p === ev.id ? null : ev.id))}>
                    <FolderIcon className="h-3.5 w-3.5" /> {folderName}
                  </button>
                  {picker === ev.id && <FolderPicker eventId={ev.id} onClose={() => setPicker(null)} />}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

export function DashboardPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const lectures = useLectureStore((s) => s.lectures);
  const folders = useFolderStore((s) => s.folders);
  const { tasks, loading: tasksLoading, toggleTaskStatus } = useGlobalTasks();
  const [loading, setLoading] = useState(true);
  const [summaryLecture, setSummaryLecture] = useState<Lecture | null>(null);
  const [due, setDue] = useState(0);
  const [streak, setStreak] = useState(0);
  const [hours, setHours] = useState(0);
  const [extension, setExtension] = useState<boolean | null>(null);
  const [dismissed, setDismissed] = useState(() => getItem(kDismissedBannerKey) === "true");

  useLearningContext({ type: "home", title: "Dashboard", subtitle: "Today's Focus & Study Companion" });

  useEffect(() => {
    const logged = (what: string) => (e: unknown) => console.error(`Failed to load ${what}:`, e);
    void Promise.all([
      useLectureStore.getState().fetchLectures().catch(logged("lectures")),
      useFolderStore.getState().fetchFolders().catch(logged("folders")),
      api.getDashboardSummary().then((s) => setSummaryLecture(s?.continueLearning ?? null), logged("dashboard summary")),
      api.getDueFlashcards().then((cards) => setDue(Array.isArray(cards) ? cards.length : 0), logged("due flashcards")),
      api.getLearningAnalytics().then((a) => {
        const r = (a ?? {}) as { currentStreakDays?: number; totalHoursStudied?: number };
        setStreak(Number(r.currentStreakDays) || 0);
        setHours(Number(r.totalHoursStudied) || 0);
      }, logged("learning analytics")),
      api.isExtensionConnected().then((c) => setExtension(Boolean(c)), logged("extension status")),
    ]).finally(() => setLoading(false));
    let off: (() => Promise<void>) | null = null;
    let gone = false;
    api
      .onExtensionStatusChanged((c) => setExtension(Boolean(c)))
      .then((u) => {
        off = u;
        if (gone) void u();
      })
      .catch((e) => console.error("Failed to follow the extension status:", e));
    return () => {
      gone = true;
      void off?.();
    };
  }, []);

  if (loading)
    return (
      <div role="status" aria-busy="true" aria-label="Loading dashboard" className="flex flex-col gap-4 px-8 py-8">
        <div className="h-4 w-40 animate-pulse rounded bg-white/5" />
        <div className="h-8 w-72 animate-pulse rounded bg-white/5" />
        <div className="h-32 animate-pulse rounded-2xl bg-white/5" />
        <div className="grid grid-cols-4 gap-4">
          {[0, 1, 2, 3].map((i) => <div key={i} className="h-24 animate-pulse rounded-xl bg-white/5" />)}
        </div>
      </div>
    );

  const now = Date.now();
  const firstName = user?.displayName?.trim().split(/\s+/)[0] || "there";
  const toContinue = continueLecture(summaryLecture as (Lecture & { lastOpenedAt?: string }) | null, lectures as Array<Lecture & { lastOpenedAt?: string }>);
  const openedAt = toContinue ? Date.parse(toContinue.lastOpenedAt ?? toContinue.createdAt) : NaN;
  const mine = myTasks(tasks, user?.displayName);
  const recent = recentLectures(lectures);
  const minutes = (ms?: number) => Math.round((ms ?? 0) / 60_000);
  const showBanner = extension === false && !dismissed;

  return (
    <div className="flex h-full flex-col gap-6 overflow-y-auto px-8 py-8">
      <Section label="Greeting" className="flex flex-col gap-1">
        <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          {new Date(now).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })}
        </span>
        <h1 className="text-3xl font-semibold">{t("dashboard.title")}</h1>
        <p className="text-muted-foreground" data-testid="greeting">{`${t("dashboard.subtitle")} - ${partOfDay(new Date(now).getHours())}, ${firstName}.`}</p>
        <div className="mt-3 flex flex-wrap gap-3">
          {streak > 0 && <Figure testId="streak" value={streak} unit="d" label={t("dashboard.stats.streak")} />}
          {hours > 0 && <Figure testId="hours" value={hours} unit="h" label={t("dashboard.stats.studied")} />}
          {due > 0 && <Figure testId="due" value={due} label={t("dashboard.stats.cards_due", { count: due })} />}
        </div>
      </Section>

      {showBanner && (
        <Section label="Browser extension" className="flex items-center gap-4 rounded-2xl border border-[var(--border)] bg-[var(--accent-dim)] p-4">
          <div className="flex-1">
            <h2 className="flex items-center gap-2 font-semibold">Connect Lumora Chrome Extension <span className="rounded-full bg-white/10 px-2 py-0.5 text-[11px]">Companion</span></h2>
            <p className="text-sm text-muted-foreground">Capture Google Meet, Zoom web, and browser tabs directly into your notes workspace.</p>
          </div>
          <button
            type="button"
            className="rounded-lg bg-[var(--accent)] px-3 py-1.5 text-sm font-medium text-black"
            onClick={() => shellOpen(buildConfig.extensionInstallUrl).catch(() => void window.open(buildConfig.extensionInstallUrl, "_blank", "noopener,noreferrer"))}
          >
            Install Extension
          </button>
          <button
            type="button"
            aria-label="Dismiss"
            title="Dismiss"
            className="rounded p-1 hover:bg-white/10"
            onClick={() => {
              setItem(kDismissedBannerKey, "true");
              setDismissed(true);
            }}
          >
            <X className="h-4 w-4" />
          </button>
        </Section>
      )}

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <Section label={t("dashboard.continue_learning")} className="flex flex-col gap-2 rounded-2xl border border-[var(--border)] p-4">
          <h2 className="text-sm font-semibold text-muted-foreground">{t("dashboard.continue_learning")}</h2>
          {toContinue ? (
            <button type="button" className="flex items-center gap-3 text-left" onClick={() => navigate(`/lectures/${toContinue.id}`)} data-testid="continue">
              <Play className="h-8 w-8 rounded-full bg-[var(--accent)] p-2 text-black" />
              <span className="min-w-0">
                <span className="block text-xs text-muted-foreground">{toContinue.courseLabel || toContinue.course}</span>
                <span className="block truncate font-medium">{toContinue.title || "Untitled Lecture"}</span>
                <span className="block text-xs text-muted-foreground">
                  {[minutes(toContinue.durationMs) > 0 ? `${minutes(toContinue.durationMs)}m` : "", Number.isNaN(openedAt) ? "" : `Opened ${relativeTime(openedAt, now)}`].filter(Boolean).join(" · ")}
                </span>
              </span>
            </button>
          ) : (
            <div>
              <p className="font-medium">No lectures yet</p>
              <p className="text-sm text-muted-foreground">Record a lecture to start learning.</p>
            </div>
          )}
        </Section>
        <Section label={t("dashboard.todays_focus")} className="flex flex-col gap-2 rounded-2xl border border-[var(--border)] p-4">
          <h2 className="text-sm font-semibold text-muted-foreground">{t("dashboard.todays_focus")}</h2>
          {due > 0 ? (
            <button type="button" className="text-left" onClick={() => navigate("/lectures")}>
              <span className="block font-medium">{`${due} ${due === 1 ? "card due" : "cards due"}`}</span>
              <span className="block text-sm text-muted-foreground">Review now to strengthen retention.</span>
            </button>
          ) : (
            <div>
              <p className="font-medium">All caught up</p>
              <p className="text-sm text-muted-foreground">Keep recording to build your queue.</p>
            </div>
          )}
        </Section>
      </div>

      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <Section label={t("dashboard.action_items_for_you")} className="flex flex-col gap-2 rounded-2xl border border-[var(--border)] p-4">
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">{t("dashboard.your_tasks")}</h2>
            {mine.length > 0 && <button type="button" className="text-xs text-[var(--accent)] hover:underline" onClick={() => navigate("/tasks")}>{t("common.view_all")}</button>}
          </div>
          {tasksLoading && mine.length === 0 ? (
            <RefreshCw className="h-4 w-4 animate-spin" aria-label="Loading tasks" />
          ) : mine.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("dashboard.no_tasks")}</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {mine.map((task) => (
                <li key={task.id} data-task-id={task.id} className={cn("flex cursor-pointer items-start gap-2 rounded px-2 py-1 hover:bg-white/5", task.status === "done" && "opacity-50")} onClick={() => task.lectureId && navigate(`/lectures/${task.lectureId}`)}>
                  <button
                    type="button"
                    aria-label={task.status === "done" ? "Mark incomplete" : "Mark complete"}
                    onClick={(e) => {
                      e.stopPropagation();
                      void toggleTaskStatus(task);
                    }}
                  >
                    {task.status === "done" ? <CheckCircle2 className="h-4 w-4" /> : <Circle className="h-4 w-4" />}
                  </button>
                  <span className="min-w-0">
                    <span className={cn("block text-sm", task.status === "done" && "line-through")}>{task.task}</span>
                    <span className="block text-xs text-muted-foreground">{`${task.lectureTitle ?? ""} • ${task.priority}`}</span>
                  </span>
                </li>
              ))}
            </ul>
          )}
        </Section>
        <ComingUp />
      </div>

      {recent.length > 0 && (
        <Section label={t("dashboard.recent_lectures")} className="flex flex-col gap-2">
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">{t("dashboard.recent_lectures")}</h2>
            <button
              type="button"
              className="text-xs text-[var(--accent)] hover:underline"
              onClick={() => {
                useLectureStore.getState().setSelectedFolderId(null);
                navigate("/lectures");
              }}
            >
              {t("common.view_all")}
            </button>
          </div>
          <div className="flex gap-3 overflow-x-auto pb-2">
            {recent.map((l) => (
              <button key={l.id} type="button" data-lecture-id={l.id} className="flex w-48 shrink-0 flex-col gap-1 rounded-xl border border-[var(--border)] p-3 text-left hover:bg-white/5" onClick={() => navigate(`/lectures/${l.id}`)}>
                <span className="flex items-center gap-1 truncate text-sm font-medium">
                  {l.title || "Untitled lecture"}
                  {l.isFavorite && <Star className="h-3 w-3 fill-amber-400 text-amber-400" aria-label="Favourite" />}
                </span>
                <span className="text-xs text-muted-foreground">
                  {[minutes(l.durationMs) > 0 ? `${minutes(l.durationMs)}m` : "", new Date(l.createdAt).toLocaleDateString(undefined, { month: "short", day: "numeric" })].filter(Boolean).join(" · ")}
                </span>
              </button>
            ))}
          </div>
        </Section>
      )}

      {folders.length > 0 && (
        <Section label={t("dashboard.collections")} className="flex flex-col gap-2">
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">{t("dashboard.collections")}</h2>
            <button type="button" className="text-xs text-[var(--accent)] hover:underline" onClick={() => navigate("/lectures")}>All</button>
          </div>
          <div className="grid grid-cols-2 gap-4 md:grid-cols-4">
            {folders.slice(0, 8).map((f, i) => {
              const colour = f.color || kFolderColours[i % kFolderColours.length];
              const sheets = lectures.filter((l) => l.folderId === f.id).slice(0, 3);
              return (
                <div
                  key={f.id}
                  role="button"
                  tabIndex={0}
                  data-folder-id={f.id}
                  className="group flex cursor-pointer flex-col items-center gap-2"
                  onClick={() => {
                    useLectureStore.getState().setSelectedFolderId(f.id);
                    navigate("/lectures");
                  }}
                >
                  <div className="relative h-24 w-32 rounded-xl transition-transform group-hover:-translate-y-1" style={{ background: colour }}>
                    {sheets.map((l, k) => (
                      <button
                        key={l.id}
                        type="button"
                        className="absolute inset-x-3 truncate rounded bg-white/90 px-1 text-left text-[10px] text-black shadow"
                        style={{ top: 8 + k * 14 }}
                        onClick={(e) => {
                          e.stopPropagation();
                          navigate(`/lectures/${l.id}`);
                        }}
                      >
                        {l.title}
                      </button>
                    ))}
                  </div>
                  <span className="text-sm">{f.name}</span>
                </div>
              );
            })}
          </div>
        </Section>
      )}
    </div>
  );
}
