// Which rows of a virtual list are mounted. The rows on screen always are, at once; the rows
// kept ready around them (the overscan) are added a few per frame instead of all in the frame
// that scrolled, so one wheel step never has to build and lay out several rows of cards in
// one frame. A row already mounted stays while it is within the overscan.
export interface Span {
  start: number;
  end: number;
}

export interface VisibleRange {
  startIndex: number;
  endIndex: number;
  overscan: number;
  count: number;
}

// The span around the visible rows that is kept mounted once filled.
export function fullSpan(range: VisibleRange): Span {
  return {
    start: Math.max(range.startIndex - range.overscan, 0),
    end: Math.min(range.endIndex + range.overscan, range.count - 1),
  };
}

// The next mounted span: the rows on screen, what was mounted before and is still within the
// overscan (when it touches them), and up to `perFrame` more rows on each side towards the
// full span. With nothing mounted before (the list's first drawing), only the rows on screen:
// the page is shown sooner, and the overscan follows in the next frames.
export function nextSpan(previous: Span | null, range: VisibleRange, perFrame: number): Span {
  const full = fullSpan(range);
  let start = Math.max(range.startIndex, 0);
  let end = Math.min(range.endIndex, range.count - 1);
  if (!previous) return { start, end };
  const keptStart = Math.max(previous.start, full.start);
  const keptEnd = Math.min(previous.end, full.end);
  if (keptStart <= keptEnd && keptStart <= end + 1 && keptEnd >= start - 1) {
    start = Math.min(start, keptStart);
    end = Math.max(end, keptEnd);
  }
  return { start: Math.max(full.start, start - perFrame), end: Math.min(full.end, end + perFrame) };
}

export function sameSpan(a: Span | null, b: Span | null): boolean {
  return !!a && !!b && a.start === b.start && a.end === b.end;
}

export function spanIndexes(span: Span): number[] {
  const out: number[] = [];
  for (let i = span.start; i <= span.end; i++) out.push(i);
  return out;
}
