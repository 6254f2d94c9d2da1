// Bracketed times in the co-pilot's answers ("[12:34]", "[1:02:03]") become links to
// "#timestamp-{milliseconds}", which the answer draws as buttons that seek there.
const kBracketedTime = /\[(\d{1,2}):(\d{2})(?::(\d{2}))?\]/g;
const kTimestampLink = /^#timestamp-(\d+)$/;

export function timeToMs(a: number, b: number, c?: number): number {
  if (c === undefined) return (a * 60 + b) * 1000;
  return (a * 3600 + b * 60 + c) * 1000;
}

export function linkTimes(markdown: string): string {
  return markdown.replace(kBracketedTime, (_whole, a: string, b: string, c: string | undefined) => {
    const ms = timeToMs(Number(a), Number(b), c === undefined ? undefined : Number(c));
    const text = c === undefined ? `${a}:${b}` : `${a}:${b}:${c}`;
    return `[${text}](#timestamp-${ms})`;
  });
}

// The milliseconds a time link names, or null for any other address.
export function timestampOf(href: string | undefined): number | null {
  const m = href ? kTimestampLink.exec(href) : null;
  return m ? Number(m[1]) : null;
}
