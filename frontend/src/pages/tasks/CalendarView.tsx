// The tasks page's calendar: month, week and day views of the calendar store's events, a
// click to add, chips dragged to another day to reschedule, and the event dialog.
import { CalendarDays, ChevronLeft, ChevronRight, List, Plus, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useToast } from "../../components/shell/Toasts";
import { cn } from "../../lib/cn";
import type { CalendarEvent } from "../../lib/calendar";
import { useCalendarStore } from "../../stores/calendar";
import {
  clickedHourTime, dateKey, eventPalette, fromDateKey, gridPlacement, hourLabel, monthCells, weekOfMonth,
} from "./calendar";
import { EventDialog, type EventDraft } from "./EventDialog";

type Mode = "month" | "week" | "day";
const kHourPx = 60;
const kWeekdays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const kDragType = "application/x-lumora-event-id";

const shortDay = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });

function startOfWeek(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - d.getDay());
}

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function CalendarView() {
  const navigate = useNavigate();
  const { showToast } = useToast();
  const events = useCalendarStore((s) => s.events);
  const autoSync = useCalendarStore((s) => s.autoSyncEnabled);
  const [mode, setMode] = useState<Mode>("month");
  const [cursor, setCursor] = useState(() => new Date());
  const [open, setOpen] = useState<CalendarEvent | null>(null);
  const [draft, setDraft] = useState<EventDraft | null>(null);
  const now = useNow();
  const grid = useRef<HTMLDivElement>(null);

  // While automatic sync is on, the calendar syncs whenever the window gains the focus.
  useEffect(() => {
    if (!autoSync) return;
    const onFocus = () => void useCalendarStore.getState().syncNow().catch((e) => console.error("Calendar sync failed:", e));
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [autoSync]);

  useEffect(() => {
    if (mode !== "month" && grid.current) grid.current.scrollTop = 460;
  }, [mode]);

  const byDay = useMemo(() => {
    const map = new Map<string, CalendarEvent[]>();
    for (const e of events) {
      const day = fromDateKey(e.dateStr);
      if (!day) continue;
      const key = dateKey(day);
      map.set(key, [...(map.get(key) ?? []), e]);
    }
    return map;
  }, [events]);

  const todayKey = dateKey(now);
  const step = (dir: number) =>
    setCursor((c) =>
      mode === "month" ? new Date(c.getFullYear(), c.getMonth() + dir, 1) : new Date(c.getFullYear(), c.getMonth(), c.getDate() + dir * (mode === "week" ? 7 : 1)),
    );

  const drop = (key: string, id: string) => {
    const event = events.find((e) => e.id === id);
    if (!event || event.dateStr === key) return;
    void useCalendarStore.getState().editEvent(id, { dateStr: key });
    showToast("Event rescheduled", "success");
  };

  const chip = (e: CalendarEvent, i: number) => {
    const p = eventPalette(e, i);
    return (
      <button
        key={e.id}
        type="button"
        draggable
        data-event-id={e.id}
        onDragStart={(ev) => ev.dataTransfer.setData(kDragType, e.id)}
        onClick={(ev) => {
          ev.stopPropagation();
          setOpen(e);
        }}
        className="block w-full truncate rounded px-1.5 py-0.5 text-left text-[11px]"
        style={{ background: p.bg, color: p.text }}
      >
        {e.title} {e.startTime && <span className="opacity-70">{e.startTime}</span>}
      </button>
    );
  };

  const range = (() => {
    if (mode === "month") {
      const first = new Date(cursor.getFullYear(), cursor.getMonth(), 1);
      const last = new Date(cursor.getFullYear(), cursor.getMonth() + 1, 0);
      return `${shortDay(first)} – ${shortDay(last)}`;
    }
    if (mode === "week") {
      const sun = startOfWeek(cursor);
      return `${shortDay(sun)} – ${shortDay(new Date(sun.getFullYear(), sun.getMonth(), sun.getDate() + 6))}`;
    }
    return cursor.toLocaleDateString(undefined, { weekday: "long" });
  })();

  const days = mode === "week" ? Array.from({ length: 7 }, (_, i) => { const s = startOfWeek(cursor); return new Date(s.getFullYear(), s.getMonth(), s.getDate() + i); }) : [cursor];

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3" data-testid="calendar">
      <div className="flex flex-wrap items-center gap-3">
        <span className="flex h-11 w-11 flex-col items-center justify-center rounded-lg bg-white/5 text-xs leading-tight">
          <span className="uppercase">{cursor.toLocaleDateString(undefined, { month: "short" })}</span>
          <span className="text-base font-semibold">{cursor.getDate()}</span>
        </span>
        <div>
          <h2 className="flex items-center gap-2 font-semibold">
            {cursor.toLocaleDateString(undefined, { month: "long", year: "numeric" })}
            <span className="rounded-full bg-white/10 px-2 py-0.5 text-xs font-normal" data-testid="view-badge">
              {mode === "month" ? "Month View" : mode === "week" ? `Week ${weekOfMonth(cursor)}` : "Day View"}
            </span>
          </h2>
          <p className="text-xs text-muted-foreground" data-testid="range">{range}</p>
        </div>
        <div className="ml-auto flex items-center gap-1">
          <button type="button" aria-label="Search events" className="rounded p-1.5 hover:bg-white/10" onClick={() => showToast("Search functionality coming soon!", "info")}>
            <Search className="h-4 w-4" />
          </button>
          <div className="flex rounded-lg bg-white/5 p-0.5 text-sm" role="radiogroup" aria-label="Calendar view">
            {(["month", "week", "day"] as const).map((m) => (
              <button key={m} type="button" role="radio" aria-checked={mode === m} className={cn("rounded-md px-2 py-0.5 capitalize", mode === m && "bg-white/10")} onClick={() => setMode(m)}>
                {m}
              </button>
            ))}
          </div>
          <button type="button" aria-label="Previous" className="rounded p-1.5 hover:bg-white/10" onClick={() => step(-1)}><ChevronLeft className="h-4 w-4" /></button>
          <button type="button" className="rounded px-2 py-1 text-sm hover:bg-white/10" onClick={() => setCursor(new Date())}>Today</button>
          <button type="button" aria-label="Next" className="rounded p-1.5 hover:bg-white/10" onClick={() => step(1)}><ChevronRight className="h-4 w-4" /></button>
          <button type="button" aria-label="List" className="rounded p-1.5 hover:bg-white/10" onClick={() => navigate("/tasks")}><List className="h-4 w-4" /></button>
          <button type="button" className="flex items-center gap-1 rounded-lg bg-[var(--accent)] px-3 py-1 text-sm font-medium text-black" onClick={() => setDraft({})}>
            <Plus className="h-4 w-4" /> Add Event
          </button>
        </div>
      </div>

      {mode === "month" ? (
        <div className="grid min-h-0 flex-1 grid-cols-7 gap-px overflow-y-auto rounded-lg bg-[var(--border)] text-sm" data-testid="month-grid">
          {kWeekdays.map((d) => (
            <div key={d} className="bg-[var(--background)] px-2 py-1 text-xs text-muted-foreground">{d}</div>
          ))}
          {monthCells(cursor.getFullYear(), cursor.getMonth()).map((day) => {
            const key = dateKey(day);
            const inMonth = day.getMonth() === cursor.getMonth();
            const list = byDay.get(key) ?? [];
            return (
              <div
                key={key}
                data-date={key}
                role="gridcell"
                className={cn("min-h-24 cursor-pointer bg-[var(--background)] p-1", !inMonth && "opacity-40")}
                onClick={() => inMonth && setDraft({ date: key, startTime: "12:00 PM" })}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  drop(key, e.dataTransfer.getData(kDragType));
                }}
              >
                <span className={cn("mb-1 inline-flex h-6 w-6 items-center justify-center rounded-full text-xs", key === todayKey && "bg-[var(--accent)] text-black")}>{day.getDate()}</span>
                <div className="flex flex-col gap-0.5">
                  {list.slice(0, 4).map(chip)}
                  {list.length > 4 && <span className="text-[11px] text-muted-foreground">{`${list.length - 4} more...`}</span>}
                </div>
              </div>
            );
          })}
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-4">
          <div className="flex min-h-0 flex-1 flex-col rounded-lg border border-[var(--border)]">
            <div className="flex border-b border-[var(--border)] pl-14">
              {days.map((d) => (
                <button
                  key={dateKey(d)}
                  type="button"
                  disabled={mode === "week"}
                  className={cn("flex-1 py-1 text-center text-xs", dateKey(d) === todayKey && "text-[var(--accent)]")}
                  onClick={() => setCursor(d)}
                >
                  {kWeekdays[d.getDay()]} {d.getDate()}
                </button>
              ))}
            </div>
            <div ref={grid} className="relative min-h-0 flex-1 overflow-y-auto" data-testid="time-grid">
              <div className="relative flex" style={{ height: 24 * kHourPx }}>
                <div className="w-14 shrink-0">
                  {Array.from({ length: 24 }, (_, h) => (
                    <div key={h} className="pr-2 text-right text-[10px] text-muted-foreground" style={{ height: kHourPx }}>{hourLabel(h)}</div>
                  ))}
                </div>
                {days.map((d) => {
                  const key = dateKey(d);
                  const list = byDay.get(key) ?? [];
                  return (
                    <div key={key} className="relative flex-1 border-l border-[var(--border)]" data-day={key}>
                      {Array.from({ length: 24 }, (_, h) => (
                        <div key={h} data-hour={h} className="border-b border-white/5 hover:bg-white/5" style={{ height: kHourPx }} onClick={() => setDraft({ date: key, startTime: clickedHourTime(h) })} />
                      ))}
                      {list.map((e, i) => {
                        const { top, hours } = gridPlacement(e.startTime, e.endTime);
                        const p = eventPalette(e, i);
                        return (
                          <button key={e.id} type="button" data-event-id={e.id} className="absolute inset-x-1 overflow-hidden rounded px-1.5 text-left text-[11px]" style={{ top: top * kHourPx, height: hours * kHourPx, background: p.bg, color: p.text }} onClick={() => setOpen(e)}>
                            {e.title}
                          </button>
                        );
                      })}
                      {key === todayKey && (
                        <div data-testid="now-line" className="pointer-events-none absolute inset-x-0 h-px bg-red-500" style={{ top: (now.getHours() + now.getMinutes() / 60) * kHourPx }} />
                      )}
                    </div>
                  );
                })}
              </div>
            </div>
          </div>
          {mode === "day" && (
            <aside className="flex w-64 shrink-0 flex-col gap-3">
              <div className="rounded-lg border border-[var(--border)] p-2 text-xs">
                <div className="mb-1 flex items-center justify-between">
                  <button type="button" aria-label="Previous month" onClick={() => setCursor(new Date(cursor.getFullYear(), cursor.getMonth() - 1, 1))}><ChevronLeft className="h-3 w-3" /></button>
                  <span>{cursor.toLocaleDateString(undefined, { month: "long", year: "numeric" })}</span>
                  <button type="button" aria-label="Next month" onClick={() => setCursor(new Date(cursor.getFullYear(), cursor.getMonth() + 1, 1))}><ChevronRight className="h-3 w-3" /></button>
                </div>
                <div className="grid grid-cols-7 gap-0.5 text-center">
                  {(() => { const first = new Date(cursor.getFullYear(), cursor.getMonth(), 1); const offset = first.getDay(); return Array.from({ length: 42 }, (_, i) => new Date(cursor.getFullYear(), cursor.getMonth(), 1 + i - offset)); })().map((d) => (
                    <button key={dateKey(d)} type="button" className={cn("rounded py-0.5", d.getMonth() !== cursor.getMonth() && "opacity-40", dateKey(d) === dateKey(cursor) && "bg-[var(--accent)] text-black")} onClick={() => setCursor(d)}>
                      {d.getDate()}
                    </button>
                  ))}
                </div>
              </div>
              <div className="flex flex-col gap-2" data-testid="schedule">
                <h3 className="flex items-center gap-1 text-sm font-semibold"><CalendarDays className="h-4 w-4" /> Schedule</h3>
                {(byDay.get(dateKey(cursor)) ?? []).length === 0 ? (
                  <p className="text-xs text-muted-foreground">No events scheduled for this day.</p>
                ) : (
                  (byDay.get(dateKey(cursor)) ?? []).map((e) => (
                    <button key={e.id} type="button" className="rounded-lg bg-white/5 p-2 text-left text-xs" onClick={() => setOpen(e)}>
                      <span className="block font-medium">{e.title}</span>
                      <span className="block text-muted-foreground">{cursor.toLocaleDateString(undefined, { weekday: "long", month: "short", day: "numeric" })}</span>
                      <span className="block text-muted-foreground">{[e.startTime, e.endTime].filter(Boolean).join(" – ")}</span>
                    </button>
                  ))
                )}
              </div>
            </aside>
          )}
        </div>
      )}
      <EventDialog
        event={open}
        draft={draft}
        onClose={() => {
          setOpen(null);
          setDraft(null);
        }}
      />
    </div>
  );
}
