import { describe, expect, it } from "vitest";
import { fullSpan, nextSpan, sameSpan, type Span, type VisibleRange } from "./mountedRange";

const range = (startIndex: number, endIndex: number, count = 100, overscan = 3): VisibleRange => ({
  startIndex,
  endIndex,
  overscan,
  count,
});

describe("rows mounted around the visible ones", () => {
  it.each<[string, Span | null, VisibleRange, number, Span]>([
    ["first drawing: the rows on screen only", null, range(0, 5), 1, { start: 0, end: 5 }],
    ["first drawing at the end", null, range(95, 99), 1, { start: 95, end: 99 }],
    ["the frame after the first drawing", { start: 0, end: 5 }, range(0, 5), 1, { start: 0, end: 6 }],
    ["a step down keeps what is mounted and adds one row", { start: 0, end: 8 }, range(3, 8), 1, { start: 0, end: 9 }],
    ["rows above the overscan are dropped", { start: 0, end: 9 }, range(6, 11), 1, { start: 3, end: 12 }],
    ["rows on screen not yet mounted come at once", { start: 0, end: 8 }, range(7, 12), 1, { start: 4, end: 13 }],
    ["a jump mounts the visible rows and one row each side", { start: 0, end: 8 }, range(50, 55), 1, { start: 49, end: 56 }],
    ["a jump back up", { start: 49, end: 56 }, range(10, 15), 2, { start: 8, end: 17 }],
    ["never past the last row", { start: 90, end: 98 }, range(95, 99), 3, { start: 92, end: 99 }],
    ["a shorter list drops rows past its end", { start: 0, end: 40 }, range(0, 5, 4), 1, { start: 0, end: 3 }],
    ["filled: unchanged", { start: 2, end: 11 }, range(5, 8), 1, { start: 2, end: 11 }],
  ])("%s", (_, previous, visible, perFrame, expected) => {
    const next = nextSpan(previous, visible, perFrame);
    expect(next).toEqual(expected);
    // The rows on screen are always mounted, and nothing beyond the overscan.
    const full = fullSpan(visible);
    expect(next.start).toBeLessThanOrEqual(visible.startIndex);
    expect(next.end).toBeGreaterThanOrEqual(Math.min(visible.endIndex, visible.count - 1));
    expect(next.start).toBeGreaterThanOrEqual(full.start);
    expect(next.end).toBeLessThanOrEqual(full.end);
  });

  it("fills the overscan a few rows per frame and then stays", () => {
    const visible = range(40, 45, 100, 6);
    let span: Span = nextSpan({ start: 30, end: 39 }, visible, 2);
    const frames = [span];
    while (!sameSpan(span, fullSpan(visible))) {
      span = nextSpan(span, visible, 2);
      frames.push(span);
    }
    expect(frames).toEqual([
      { start: 34, end: 47 },
      { start: 34, end: 49 },
      { start: 34, end: 51 },
    ]);
    expect(nextSpan(span, visible, 2)).toEqual(span);
  });
});
