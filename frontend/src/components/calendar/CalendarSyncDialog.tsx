// The calendar sync dialog (mounted by the layout, shown while the calendar store says so):
// connect or disconnect the Google calendar, by Google sign-in or by the calendar's secret
// iCal address, and add events to the agenda.
import { Calendar, Loader2, RefreshCw, X } from "lucide-react";
import { useEffect, useState } from "react";
import { buildConfig } from "../../lib/config";
import { errorText } from "../../lib/errors";
import { openExternal } from "../../lib/shell";
import { cn } from "../../lib/cn";
import { useCalendarStore } from "../../stores/calendar";
import { Dialog } from "../ui/dialog";

const kRedirectUri = "http://127.0.0.1:1422/auth/callback";
const kCredentialsPage = "https://console.cloud.google.com/apis/credentials";
const kColours = ["#f97316", "#ef4444", "#10b981", "#3b82f6", "#8b5cf6"];
const kMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const kWeekdays = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

// The day fields of a "YYYY-MM-DD" date (fallbacks 25, July, Sat).
export function dayFieldsOf(dateStr: string) {
  const [y, m, d] = dateStr.split("-").map(Number);
  const date = new Date(y, (m ?? 1) - 1, d ?? 1);
  if (!y || !m || !d || Number.isNaN(date.getTime())) return { dayNum: 25, monthStr: "July", dayOfWeek: "Sat" };
  return { dayNum: date.getDate(), monthStr: kMonths[date.getMonth()], dayOfWeek: kWeekdays[date.getDay()] };
}

function ErrorArea({ text, onReconnect }: { text: string; onReconnect: () => void }) {
  const lower = text.toLowerCase();
  if (lower.includes("redirect_uri_mismatch") || lower.includes("redirect uri"))
    return (
      <div role="alert" className="flex flex-col gap-2 rounded-lg border border-destructive/40 bg-destructive-dim p-3 text-sm">
        <p className="font-semibold">Google Redirect URI Mismatch (Error 400)</p>
        <p>Your Google Cloud OAuth client needs the local desktop redirect URI:</p>
        <code className="rounded bg-surface-raised px-2 py-1 text-xs">{kRedirectUri}</code>
        <button
          className="btn btn-secondary self-start text-xs"
          onClick={() => void openExternal(buildConfig.cloudConsoleUrl ?? kCredentialsPage)}
        >
          Open Google Cloud Credentials
        </button>
        <p className="text-xs">
          Or scroll down and sync instantly with your <b>Secret Address URL</b> with zero setup.
        </p>
      </div>
    );
  if (["invalid authentication credentials", "oauth 2 access token", "unauthorized"].some((t) => lower.includes(t)))
    return (
      <div role="alert" className="flex flex-col gap-2 rounded-lg border border-destructive/40 bg-destructive-dim p-3 text-sm">
        <p className="font-semibold">Your Google Calendar session has expired.</p>
        <button className="btn btn-secondary self-start text-xs" onClick={onReconnect}>
          Reconnect Google Account
        </button>
        <p className="text-xs">Google Calendar credentials expire periodically. Click above to sign in again and restore sync.</p>
      </div>
    );
  return (
    <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive-dim p-3 text-sm">
      {text}
    </div>
  );
}

export function CalendarSyncDialog() {
  const calendar = useCalendarStore();
  const [tab, setTab] = useState<"account" | "event">("account");
  const [localError, setLocalError] = useState<string | null>(null);
  const [addressForm, setAddressForm] = useState(false);
  const [address, setAddress] = useState("");
  const [title, setTitle] = useState("");
  const [date, setDate] = useState("2026-07-25");
  const [timeRange, setTimeRange] = useState("14:00 – 15:00 PM");
  const [colour, setColour] = useState(kColours[0]);

  useEffect(() => setLocalError(null), [address, calendar.calendarEmail]);
  // A closed dialog forgets a typed address.
  useEffect(() => {
    if (calendar.isSyncModalOpen) return;
    setAddress("");
    setAddressForm(false);
  }, [calendar.isSyncModalOpen]);
  if (!calendar.isSyncModalOpen) return null;

  const close = () => calendar.setSyncModalOpen(false);
  const connectOAuth = () => {
    setLocalError(null);
    calendar.connectGoogleCalendarOAuth().catch((e) => setLocalError(errorText(e) || "OAuth Sign-In failed or was cancelled."));
  };
  const connectAddress = () => {
    setLocalError(null);
    calendar
      .connectGoogleCalendar("Google Calendar", address.trim())
      .then(() => {
        // The address is a secret: once kept by the credential store, the page forgets it.
        setAddress("");
        setAddressForm(false);
      })
      .catch((e) => setLocalError(errorText(e) || "Failed to sync via iCal URL."));
  };
  const addEvent = () => {
    if (!title.trim()) return;
    void calendar.addEvent({ title, dateStr: date, ...dayFieldsOf(date), timeRange, type: "google", color: colour });
    setTitle("");
    close();
  };
  const error = localError ?? calendar.syncError;

  return (
    <Dialog open onClose={close} label="Google Calendar Integration" className="max-w-md" overlayClassName="z-[85]">
      <div className="flex items-start justify-between border-b border-border p-5">
        <div className="flex items-center gap-3">
          <Calendar className="size-5 text-blue-500" />
          <div>
            <h3 className="font-semibold">Google Calendar Integration</h3>
            <p className="text-xs text-muted-foreground">Sync your study sessions & events</p>
          </div>
        </div>
        <button aria-label="Close" onClick={close} className="text-muted-foreground hover:text-foreground">
          <X className="size-5" />
        </button>
      </div>
      <div className="flex gap-1 border-b border-border px-5" role="tablist">
        {(
          [
            ["account", "Account Sync"],
            ["event", "+ Create Event"],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={cn("border-b-2 px-3 py-2 text-sm", tab === id ? "border-[var(--accent)]" : "border-transparent")}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="flex flex-col gap-4 p-5 text-sm">
        {error && <ErrorArea text={error} onReconnect={connectOAuth} />}
        {tab === "account" ? (
          <>
            <div>
              <p className="font-semibold">{calendar.isConnected ? "Google Calendar Connected" : "Calendar Disconnected"}</p>
              <p className="text-xs text-muted-foreground">
                {calendar.isConnected ? `Synced to ${calendar.calendarEmail ?? ""}` : "Connect your account to sync"}
              </p>
            </div>
            {calendar.isConnected ? (
              <div className="flex gap-2">
                <button className="btn btn-secondary" onClick={() => void calendar.syncNow()}>
                  <RefreshCw className={cn("size-4", calendar.isSyncing && "animate-spin")} /> Sync Now
                </button>
                <button className="btn btn-danger" onClick={calendar.disconnectCalendar}>
                  Disconnect Google Calendar
                </button>
              </div>
            ) : calendar.isSyncing && !addressForm ? (
              <div className="flex flex-col gap-2">
                <p className="flex items-center gap-2 font-semibold">
                  <Loader2 className="size-4 animate-spin" /> Waiting for Google Authorization...
                </p>
                <p className="text-xs text-muted-foreground">
                  Sign in with your Google account in the browser tab that just opened. Lumora will automatically detect and
                  sync your calendar.
                </p>
                <button
                  className="btn btn-ghost self-start"
                  onClick={() => useCalendarStore.setState({ isSyncing: false, syncError: null })}
                >
                  Cancel
                </button>
              </div>
            ) : addressForm ? (
              <div className="flex flex-col gap-2">
                <div className="flex items-center justify-between">
                  <span className="font-semibold">Google Calendar Secret Address</span>
                  <button className="text-xs text-muted-foreground" onClick={() => setAddressForm(false)}>
                    Cancel
                  </button>
                </div>
                <input
                  className="input-field"
                  aria-label="Google Calendar Secret Address"
                  placeholder="https://calendar.google.com/calendar/ical/.../basic.ics"
                  autoComplete="off"
                  spellCheck={false}
                  // Not controlled: the typed address never becomes a DOM attribute.
                  onChange={(e) => setAddress(e.target.value)}
                />
                <p className="text-xs text-muted-foreground">
                  Found in Google Calendar Settings → Integrate Calendar → "Secret address in iCal format".
                </p>
                <button
                  className="btn btn-primary"
                  disabled={!address.trim() || calendar.isSyncing}
                  onClick={connectAddress}
                >
                  Sync with Secret Address
                </button>
              </div>
            ) : (
              <div className="flex flex-col gap-2">
                <button className="btn btn-primary" onClick={connectOAuth}>
                  Connect Google Account
                </button>
                <button className="text-xs text-[var(--accent)] underline" onClick={() => setAddressForm(true)}>
                  Or sync directly with Secret Address URL (Zero-OAuth)
                </button>
              </div>
            )}
          </>
        ) : (
          <div className="flex flex-col gap-3">
            <label className="flex flex-col gap-1">
              <span className="font-medium">Event Title</span>
              <input
                className="input-field"
                required
                placeholder="e.g. Operating Systems Exam Study Review"
                value={title}
                onChange={(e) => setTitle(e.target.value)}
              />
            </label>
            <label className="flex flex-col gap-1">
              <span className="font-medium">Date</span>
              <input type="date" className="input-field" value={date} onChange={(e) => setDate(e.target.value)} />
            </label>
            <label className="flex flex-col gap-1">
              <span className="font-medium">Time Range</span>
              <input
                className="input-field"
                placeholder="12:00 – 12:30 PM"
                value={timeRange}
                onChange={(e) => setTimeRange(e.target.value)}
              />
            </label>
            <div className="flex flex-col gap-1">
              <span className="font-medium">Indicator Color</span>
              <div className="flex gap-2">
                {kColours.map((c) => (
                  <button
                    key={c}
                    aria-label={c}
                    aria-pressed={colour === c}
                    onClick={() => setColour(c)}
                    className={cn("size-6 rounded-full border-2", colour === c ? "border-foreground" : "border-transparent")}
                    style={{ background: c }}
                  />
                ))}
              </div>
            </div>
            <button className="btn btn-primary" onClick={addEvent}>
              Add Event to Agenda
            </button>
          </div>
        )}
      </div>
    </Dialog>
  );
}
