// The shown lectures, virtualised: the grid as rows of cards (one to four columns by the
// width), the list as date-group headers and rows. Only the rows on screen are mounted.
import { useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { Lecture } from "../../lib/api";
import { fullSpan, nextSpan, sameSpan, spanIndexes, type Span } from "./mountedRange";
import { dateGroups } from "./shown";

export const kCardRowHeight = 140;
export const kListRowHeight = 64;
export const kGroupHeaderHeight = 40;

export function columnsFor(width: number): number {
  if (width < 640) return 1;
  if (width < 900) return 2;
  if (width < 1200) return 3;
  return 4;
}

// The scroller's width, first read once the browser has laid the page out: its resize
// observer reports after layout and before the page is shown. Reading the width, or letting the
// virtualizer measure the scroller, while the first drawing is made would lay the page out
// before the rows are there and again with them. Until then (null) the rows are placed as in a
// scroller of the window's height at its top, in the columns last seen; when the measure gives
// other rows or columns they are drawn again at once, before anything is shown.
let lastColumns = columnsFor(1024);

function useLaidOutWidth(ref: RefObject<HTMLElement | null>): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    let live = true;
    let observer: ResizeObserver | null = null;
    const observe = () => {
      const element = ref.current;
      if (!live || !element) return;
      observer = new ResizeObserver(() => {
        const laidOut = element.clientWidth;
        lastColumns = columnsFor(laidOut);
        flushSync(() => setWidth(laidOut));
      });
      observer.observe(element);
    };
    // Drawn in the same commit as the list (the page's first drawing), the scroller, which
    // holds the list, has its ref set only after this effect: it is there once the commit ends.
    if (ref.current) observe();
    else queueMicrotask(observe);
    return () => {
      live = false;
      observer?.disconnect();
    };
  }, [ref]);
  return width;
}

function firstRect() {
  return { width: 0, height: window.innerHeight };
}

// The virtual list's rows to mount (see mountedRange.ts): after a scroll the overscan fills
// by `perFrame` rows on each side per animation frame.
function useGradualRange(perFrame: number): (range: Range) => number[] {
  const mounted = useRef<Span | null>(null);
  const wanted = useRef<Span | null>(null);
  const [step, nextStep] = useReducer((n: number) => n + 1, 0);
  // A new function per step makes the virtualizer ask again with the same visible range.
  const rangeExtractor = useCallback(
    (range: Range) => {
      void step;
      mounted.current = nextSpan(mounted.current, range, perFrame);
      wanted.current = fullSpan(range);
      return spanIndexes(mounted.current);
    },
    [step, perFrame],
  );
  useEffect(() => {
    if (!mounted.current || sameSpan(mounted.current, wanted.current)) return;
    // A scroll is handled inside a frame, before that frame's animation callbacks: the next
    // step waits for a frame that began after this render.
    const renderedAt = performance.now();
    let frame = requestAnimationFrame(function grow(frameStart) {
      if (frameStart <= renderedAt) frame = requestAnimationFrame(grow);
      else flushSync(nextStep);
    });
    return () => cancelAnimationFrame(frame);
  });
  return rangeExtractor;
}

// While the list scrolls, the rows passing under a still pointer take no hover (no hover
// colours, shadows or their transitions to restyle at every step): `data-scrolling` is set
// on the scrolling element from its first scroll event until 150 ms after its last, which
// shows its `ScrollShield`.
export function useScrollingFlag(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onScroll = () => {
      if (timer === undefined) element.setAttribute("data-scrolling", "");
      else clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        element.removeAttribute("data-scrolling");
      }, 150);
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      element.removeEventListener("scroll", onScroll);
      if (timer !== undefined) clearTimeout(timer);
      element.removeAttribute("data-scrolling");
    };
  }, [ref]);
}

// The first child of the scrolling element: no height of its own, it stays at the top of the
// visible part and, while the list scrolls, covers it (transparent) so that the pointer is
// over the shield and not over the rows. Wheel and clicks still reach the scrolling element.
export function ScrollShield() {
  return (
    <div data-scroll-shield aria-hidden className="sticky top-0 z-10 h-0">
      <div className="absolute inset-x-0 top-0 h-screen" />
    </div>
  );
}

export function LectureGrid({
  lectures,
  scrollRef,
  renderCard,
}: {
  lectures: Lecture[];
  scrollRef: RefObject<HTMLDivElement | null>;
  renderCard: (lecture: Lecture) => ReactNode;
}) {
  const width = useLaidOutWidth(scrollRef);
  const columns = width === null ? lastColumns : columnsFor(width);
  const rows = Math.ceil(lectures.length / columns);
  const rangeExtractor = useGradualRange(1);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => (width === null ? null : scrollRef.current),
    estimateSize: () => kCardRowHeight,
    overscan: 3,
    rangeExtractor,
    initialRect: firstRect(),
  });
  return (
    <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }} data-testid="lecture-grid">
      {virtualizer.getVirtualItems().map((row) => (
        <div
          key={row.key}
          className="absolute top-0 left-0 grid w-full gap-3"
          style={{ transform: `translateY(${row.start}px)`, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
        >
          {lectures.slice(row.index * columns, row.index * columns + columns).map(renderCard)}
        </div>
      ))}
    </div>
  );
}

type ListItem = { kind: "header"; label: string; count: number } | { kind: "lecture"; lecture: Lecture };

export function LectureDatedList({
  lectures,
  now,
  scrollRef,
  renderRow,
}: {
  lectures: Lecture[];
  now: number;
  scrollRef: RefObject<HTMLDivElement | null>;
  renderRow: (lecture: Lecture) => ReactNode;
}) {
  const items = useMemo<ListItem[]>(
    () =>
      dateGroups(lectures, now).flatMap((group) => [
        { kind: "header" as const, label: group.label, count: group.lectures.length },
        ...group.lectures.map((lecture) => ({ kind: "lecture" as const, lecture })),
      ]),
    [lectures, now],
  );
  const laidOut = useLaidOutWidth(scrollRef) !== null;
  const rangeExtractor = useGradualRange(2);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => (laidOut ? scrollRef.current : null),
    estimateSize: (i) => (items[i].kind === "header" ? kGroupHeaderHeight : kListRowHeight),
    overscan: 8,
    rangeExtractor,
    initialRect: firstRect(),
  });
  return (
    <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }} data-testid="lecture-list">
      {virtualizer.getVirtualItems().map((row) => {
        const item = items[row.index];
        return (
          <div
            key={row.key}
            className="absolute top-0 left-0 w-full"
            style={{ transform: `translateY(${row.start}px)`, height: row.size }}
          >
            {item.kind === "header" ? (
              <div
                role="heading"
                aria-level={3}
                className="flex h-full items-end gap-2 px-2 pb-1 text-xs font-semibold tracking-wider text-muted-foreground uppercase"
              >
                <span>{item.label}</span>
                <span className="opacity-70">{item.count}</span>
              </div>
            ) : (
              renderRow(item.lecture)
            )}
          </div>
        );
      })}
    </div>
  );
}
