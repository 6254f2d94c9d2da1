// The event dialog: an existing event's details (edit, delete) or the form for a new or
// edited event, with the eight palette colours.
import { Pencil, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { useToast } from "../../components/shell/Toasts";
import { openUrl } from "../../lib/shell";
import { openableLink } from "../notes/SummaryRenderer";
import type { CalendarEvent } from "../../lib/calendar";
import { useCalendarStore } from "../../stores/calendar";
import { fromDateKey, kPalette, normaliseDate, paletteEntry, to12h, to24h, dateKey } from "./calendar";

export interface EventDraft {
  date?: string;
  startTime?: string;
}

interface Form {
  title: string;
  date: string;
  start: string;
  end: string;
  meetingUrl: string;
  description: string;
  color: string;
}

function formOf(event: CalendarEvent | null, draft: EventDraft): Form {
  if (event)
    return {
      title: event.title ?? "",
      date: event.dateStr,
      start: to24h(event.startTime),
      end: to24h(event.endTime),
      meetingUrl: event.meetingUrl ?? "",
      description: event.description ?? "",
      color: event.color ?? kPalette[0].hex,
    };
  return {
    title: "",
    date: draft.date ?? dateKey(new Date()),
    start: to24h(draft.startTime ?? "12:00 PM"),
    end: to24h("12:30 PM"),
    meetingUrl: "",
    description: "",
    color: kPalette[0].hex,
  };
}

export function EventDialog({ event, draft, onClose }: { event: CalendarEvent | null; draft: EventDraft | null; onClose: () => void }) {
  const { showToast } = useToast();
  const open = event !== null || draft !== null;
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [form, setForm] = useState<Form>(() => formOf(event, draft ?? {}));

  useEffect(() => {
    if (!open) return;
    setEditing(event === null);
    setForm(formOf(event, draft ?? {}));
  }, [open, event, draft]);

  const save = async () => {
    setSaving(true);
    const today = new Date();
    const dateStr = normaliseDate(form.date, today);
    const day = fromDateKey(dateStr) ?? today;
    const startTime = to12h(form.start);
    const endTime = to12h(form.end);
    const fields = {
      title: form.title.trim() || "Untitled Event",
      dateStr,
      startTime,
      endTime,
      timeRange: endTime ? `${startTime} – ${endTime}` : startTime,
      description: form.description.trim(),
      meetingUrl: form.meetingUrl.trim(),
      color: form.color,
    };
    try {
      if (event) {
        await useCalendarStore.getState().editEvent(event.id, fields);
        showToast("Event updated successfully", "success");
      } else {
        await useCalendarStore.getState().addEvent({
          ...fields,
          type: "lumora",
          dayNum: day.getDate(),
          monthStr: day.toLocaleDateString(undefined, { month: "short" }),
          dayOfWeek: day.toLocaleDateString(undefined, { weekday: "short" }),
        });
        showToast("Event created successfully", "success");
      }
      onClose();
    } catch {
      showToast("Failed to save event", "error");
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!event) return;
    await useCalendarStore.getState().deleteEvent(event.id);
    showToast("Event deleted", "info");
    onClose();
  };

  const colour = paletteEntry(editing ? form.color : event?.color);
  const field = "w-full rounded-lg border border-[var(--border)] bg-transparent px-3 py-2 text-sm outline-none";
  const heading = !event ? "New Event" : editing ? "Edit Event" : "Event Details";
  const day = event ? fromDateKey(event.dateStr) : null;

  return (
    <Dialog open={open} onClose={onClose} label={heading} className="w-[480px] max-w-[95vw] p-0">
      <div className="flex items-center justify-between border-b border-[var(--border)] px-5 py-3">
        <h2 className="font-semibold">{heading}</h2>
        <div className="flex gap-1">
          {event && !editing && (
            <>
              <button type="button" className="flex items-center gap-1 rounded px-2 py-1 text-sm hover:bg-white/10" onClick={() => setEditing(true)}>
                <Pencil className="h-3.5 w-3.5" /> Edit
              </button>
              <button type="button" aria-label="Delete event" className="rounded p-1 text-red-400 hover:bg-red-500/10" onClick={() => void remove()}>
                <Trash2 className="h-4 w-4" />
              </button>
            </>
          )}
          <button type="button" aria-label="Close event" className="rounded p-1 hover:bg-white/10" onClick={onClose}>
            <X className="h-4 w-4" />
          </button>
        </div>
      </div>
      {event && !editing ? (
        <div className="flex flex-col gap-3 p-5 text-sm">
          <span className="self-start rounded-full px-2 py-0.5 text-xs" style={{ background: colour?.bg, color: colour?.text }}>
            {colour?.name ?? "Custom"}
          </span>
          <h3 className="text-lg font-semibold">{event.title || "Untitled Event"}</h3>
          <span>{day ? day.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric", year: "numeric" }) : event.dateStr}</span>
          <span>{!event.startTime && !event.endTime ? "All Day" : [event.startTime, event.endTime].filter(Boolean).join(" - ")}</span>
          {event.meetingUrl && (
            <span className="break-all">
              {event.meetingUrl}
              {event.meetingUrl.startsWith("http") && (
                <button
                  type="button"
                  className="ml-2 text-[var(--accent)] hover:underline"
                  onClick={() => {
                    const target = openableLink(event.meetingUrl);
                    if (target) openUrl(target).catch((e) => console.error("Opening the meeting link failed:", e));
                  }}
                >
                  Open Meeting Link →
                </button>
              )}
            </span>
          )}
          {event.description ? (
            <p className="whitespace-pre-wrap text-muted-foreground">{event.description}</p>
          ) : (
            !event.meetingUrl && <p className="text-muted-foreground">No additional details recorded for this event.</p>
          )}
        </div>
      ) : (
        <form
          className="flex flex-col gap-3 p-5"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <input required className={field} placeholder="Event Title" value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} />
          <div className="grid grid-cols-3 gap-2">
            <label className="flex flex-col gap-1 text-xs">Date<input required type="date" className={field} value={form.date} onChange={(e) => setForm({ ...form, date: e.target.value })} /></label>
            <label className="flex flex-col gap-1 text-xs">Start<input required type="time" className={field} value={form.start} onChange={(e) => setForm({ ...form, start: e.target.value })} /></label>
            <label className="flex flex-col gap-1 text-xs">End<input type="time" className={field} value={form.end} onChange={(e) => setForm({ ...form, end: e.target.value })} /></label>
          </div>
          <input className={field} placeholder="Location or Video Call URL (Zoom, Meet, Teams)" value={form.meetingUrl} onChange={(e) => setForm({ ...form, meetingUrl: e.target.value })} />
          <textarea className={field} rows={3} placeholder="Add event notes, agenda, or deliverables..." value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
          <div className="flex items-center gap-2 text-xs">
            <span>Color Theme:</span>
            <span className="font-medium">{paletteEntry(form.color)?.name ?? "Custom"}</span>
            <span className="ml-auto rounded px-2 py-0.5" style={{ background: paletteEntry(form.color)?.bg, color: paletteEntry(form.color)?.text }}>
              {`${form.title || "Event Preview"} · ${form.start ? to12h(form.start) : "9:00 AM"}`}
            </span>
          </div>
          <div className="flex gap-2">
            {kPalette.map((p) => (
              <button key={p.hex} type="button" aria-label={p.name} aria-pressed={form.color === p.hex} className="h-6 w-6 rounded-full border-2 border-transparent aria-pressed:border-white" style={{ background: p.hex }} onClick={() => setForm({ ...form, color: p.hex })} />
            ))}
          </div>
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-lg px-3 py-1.5 text-sm hover:bg-white/5" onClick={() => (event ? setEditing(false) : onClose())}>
              Cancel
            </button>
            <button type="submit" disabled={saving} className="rounded-lg bg-[var(--accent)] px-3 py-1.5 text-sm font-medium text-black">
              {saving ? "Saving..." : event ? "Save Changes" : "Create Event"}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
