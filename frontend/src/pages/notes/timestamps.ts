// Recording times in texts: "12:34" or "1:02:03", bare or in square brackets.
const kTime = /\d{1,2}:\d{2}(?::\d{2})?/;

// Where a jump lands, in seconds; null when the text holds no time.
export function jumpSeconds(text: string): number | null {
  let t = text.trim();
  if (t.startsWith("[")) t = t.slice(1);
  if (t.endsWith("]")) t = t.slice(0, -1);
  const match = kTime.exec(t);
  if (!match) return null;
  const parts = match[0].split(":").map(Number);
  return parts.length === 3 ? parts[0] * 3600 + parts[1] * 60 + parts[2] : parts[0] * 60 + parts[1];
}

export interface Extracted {
  timestamp: string | null;
  text: string;
}

// The time of an action item or decision: the first bracketed time anywhere, else a time at
// the very start; the text without it.
export function extractTimestamp(text: string): Extracted {
  const bracketed = /\[(\d{1,2}:\d{2}(?::\d{2})?)\]/.exec(text);
  if (bracketed) {
    const rest = text.slice(0, bracketed.index) + text.slice(bracketed.index + bracketed[0].length);
    return { timestamp: bracketed[1], text: rest.trim() };
  }
  const leading = /^(\d{1,2}:\d{2}(?::\d{2})?)\b/.exec(text);
  if (leading) return { timestamp: leading[1], text: text.slice(leading[0].length).trim() };
  return { timestamp: null, text };
}

// A text cut into its pieces and its bracketed times, in order.
export type TimePiece = { kind: "text"; text: string } | { kind: "time"; time: string };

export function splitBracketedTimes(text: string): TimePiece[] {
  const out: TimePiece[] = [];
  const pattern = /\[(\d{1,2}:\d{2}(?::\d{2})?)\]/g;
  let last = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m.index > last) out.push({ kind: "text", text: text.slice(last, m.index) });
    out.push({ kind: "time", time: m[1] });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ kind: "text", text: text.slice(last) });
  return out;
}
