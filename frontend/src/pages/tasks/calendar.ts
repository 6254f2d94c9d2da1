// Calendar geometry and time texts of the tasks page's calendar view and event dialog.
export interface PaletteEntry {
  name: string;
  hex: string;
  bg: string;
  text: string;
}

export const kPalette: PaletteEntry[] = [
  { name: "Charcoal", hex: "#1C1C1A", bg: "#EAE8E1", text: "#1C1C1A" },
  { name: "Warm Amber", hex: "#92400E", bg: "#F9EDE0", text: "#92400E" },
  { name: "Slate Blue", hex: "#1E4D74", bg: "#EBF1F7", text: "#1E4D74" },
  { name: "Terracotta Rose", hex: "#9C2738", bg: "#F9EBEA", text: "#9C2738" },
  { name: "Soft Purple", hex: "#5B3785", bg: "#F1ECF7", text: "#5B3785" },
  { name: "Stone Gray", hex: "#57564F", bg: "#F2F1EC", text: "#3E3D38" },
  { name: "Forest Moss", hex: "#2D5A43", bg: "#EEF4F0", text: "#234E39" },
  { name: "Warm Ochre", hex: "#B45309", bg: "#FBF1E6", text: "#863D08" },
];

const kOldColours: Array<[string[], string]> = [
  [["#10b981", "#059669", "#047857", "#34d399", "#6ee7b7", "#a7f3d0"], "#2D5A43"],
  [["#3b82f6", "#2563eb", "#1d4ed8", "#60a5fa"], "#1E4D74"],
  [["#ef4444", "#dc2626", "#f87171", "#ec4899", "#f43f5e"], "#9C2738"],
  [["#f97316", "#ea580c", "#fb923c"], "#92400E"],
  [["#8b5cf6", "#7c3aed", "#6366f1", "#a855f7"], "#5B3785"],
];

// The palette entry a colour names, older bright colours mapped first; undefined otherwise.
export function paletteEntry(colour: string | undefined): PaletteEntry | undefined {
  if (!colour) return undefined;
  const lower = colour.toLowerCase();
  const mapped = kOldColours.find(([olds]) => olds.includes(lower))?.[1] ?? colour;
  return kPalette.find((p) => p.hex.toLowerCase() === mapped.toLowerCase());
}

// An event's colour: its own when on the palette, else one chosen by its id and day position.
export function eventPalette(event: { id: string; color?: string }, positionInDay: number): PaletteEntry {
  const own = paletteEntry(event.color);
  if (own) return own;
  let sum = 0;
  for (const ch of event.id) sum += ch.charCodeAt(0);
  return kPalette[(sum + positionInDay) % kPalette.length];
}

// The month's cells: 35, or 42 when the 1st's weekday plus the month's days exceed 35.
export function monthCells(year: number, month: number): Date[] {
  const offset = new Date(year, month, 1).getDay();
  const days = new Date(year, month + 1, 0).getDate();
  const count = offset + days > 35 ? 42 : 35;
  return Array.from({ length: count }, (_, cell) => new Date(year, month, 1 + cell - offset));
}

export function weekOfMonth(date: Date): number {
  return Math.ceil(date.getDate() / 7);
}

// "h:mm AM" → hours as a fraction (9:30 AM → 9.5); unreadable → null.
export function hoursOf(text: string | undefined): number | null {
  const m = /^\s*(\d{1,2}):(\d{2})\s*(AM|PM)\s*$/i.exec(text ?? "");
  if (!m) return null;
  let h = Number(m[1]) % 12;
  if (m[3].toUpperCase() === "PM") h += 12;
  return h + Number(m[2]) / 60;
}

// Where an event sits in the time grid: its start hour and height in hours (one hour when the
// end is missing or not after the start).
export function gridPlacement(startTime: string | undefined, endTime: string | undefined): { top: number; hours: number } {
  const start = hoursOf(startTime) ?? 0;
  const end = hoursOf(endTime);
  return { top: start, hours: end !== null && end > start ? end - start : 1 };
}

// For a time input: "9:05" → "09:05", "3:00 PM" → "15:00", "12:10 AM" → "00:10".
export function to24h(text: string | undefined): string {
  const t = (text ?? "").trim();
  const twelve = /^(\d{1,2}):(\d{2})\s*(AM|PM)$/i.exec(t);
  if (twelve) {
    let h = Number(twelve[1]);
    const pm = twelve[3].toUpperCase() === "PM";
    if (!pm && h === 12) h = 0;
    if (pm && h < 12) h += 12;
    return `${String(h).padStart(2, "0")}:${twelve[2]}`;
  }
  const plain = /^(\d{1,2}):(\d{2})$/.exec(t);
  return plain ? `${plain[1].padStart(2, "0")}:${plain[2]}` : t;
}

// For storing: "15:00" → "3:00 PM", "00:10" → "12:10 AM"; a text with AM or PM stays.
export function to12h(text: string | undefined): string {
  const t = (text ?? "").trim();
  if (/AM|PM/i.test(t)) return t;
  const m = /^(\d{1,2}):(\d{2})$/.exec(t);
  if (!m) return t;
  const h = Number(m[1]);
  const suffix = h >= 12 ? "PM" : "AM";
  const shown = h > 12 ? h - 12 : h === 0 ? 12 : h;
  return `${shown}:${m[2].padStart(2, "0")} ${suffix}`;
}

export function hourLabel(hour: number): string {
  if (hour === 0) return "";
  if (hour === 12) return "12 PM";
  return hour < 12 ? `${hour} AM` : `${hour - 12} PM`;
}

export function clickedHourTime(hour: number): string {
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}:00 ${hour < 12 ? "AM" : "PM"}`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function dateKey(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

// A YYYY-MM-DD text read as a local calendar date.
export function fromDateKey(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

// The dialog's date: a YYYY-MM-DD text stays, another readable date text becomes its local
// date, anything else today.
export function normaliseDate(text: string, today: Date): string {
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return text;
  const parsed = new Date(text);
  return dateKey(text && !Number.isNaN(parsed.getTime()) ? parsed : today);
}
