// Lecture times as the program stores them: RFC 3339 text, or SQLite's default
// "YYYY-MM-DD HH:MM:SS" (UTC, no offset). Anything else is unreadable.

const kSqlite = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(\.\d+)?$/;
const kRfc3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/i;

// Milliseconds since the epoch, or null when the text is neither form.
export function parseTimestamp(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = text.trim();
  const sqlite = kSqlite.exec(t);
  if (sqlite) {
    const [, y, mo, d, h, mi, s, frac] = sqlite;
    const ms = frac ? Math.round(Number(frac) * 1000) : 0;
    const value = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
    return Number.isNaN(value) ? null : value;
  }
  if (kRfc3339.test(t)) {
    const value = Date.parse(t);
    return Number.isNaN(value) ? null : value;
  }
  return null;
}

// Formatters are built once: building one per call (as toLocale*String with options does)
// costs more than the formatting, which the library's lists do for every row on screen.
const formatters = new Map<string, Intl.DateTimeFormat>();

export function formatTime(ms: number, options: Intl.DateTimeFormatOptions): string {
  const key = JSON.stringify(options);
  let format = formatters.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", options);
    formatters.set(key, format);
  }
  return format.format(ms);
}

const kNumericDate = { year: "numeric", month: "numeric", day: "numeric" } as const;
const kNumericTime = { hour: "numeric", minute: "numeric", second: "numeric" } as const;

function formatText(text: string | null | undefined, options: Intl.DateTimeFormatOptions): string {
  const ms = parseTimestamp(text);
  return ms === null ? "" : formatTime(ms, options);
}

// "3/14/2026", in the user's time zone; empty when unreadable.
export function localDate(text: string | null | undefined): string {
  return formatText(text, kNumericDate);
}

// "3/14/2026, 2:05:00 PM"; empty when unreadable.
export function localDateTime(text: string | null | undefined): string {
  return formatText(text, { ...kNumericDate, ...kNumericTime });
}

const kShortDate = { month: "short", day: "numeric", year: "numeric" } as const;
const kShortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// "Mar 14, 2026" in the user's time zone, as en-US writes it; empty when unreadable. Written
// out here rather than by a formatter: the first date format of a page costs tens of
// milliseconds (the locale's calendar data is loaded with it), and the library's first
// drawing shows a date on every card. Years past the four digits keep the formatter's form.
export function shortDate(text: string | null | undefined): string {
  const ms = parseTimestamp(text);
  if (ms === null) return "";
  const d = new Date(ms);
  const year = d.getFullYear();
  if (year < 1 || year > 9999) return formatTime(ms, kShortDate);
  return `${kShortMonths[d.getMonth()]} ${d.getDate()}, ${year}`;
}

// "2:05 PM"; empty when unreadable.
export function clockTime(text: string | null | undefined): string {
  return formatText(text, { hour: "numeric", minute: "2-digit" });
}
