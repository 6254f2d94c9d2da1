// Page modules the entry module starts loading for the window's first screen, beside the rest
// of the page. The page is drawn once they are there (`firstDrawingReady`), so the router finds
// the module at hand (`earlyPage`) and shows the page without a turn behind the loading screen.
//
// The first drawing also waits a little for the early questions' answers (../lib/bridge/early):
// it takes the thread for a while, and a large answer reaches the page only as the thread
// reads it.
import { earlyAnswersSettled } from "./bridge/early";

const kAnswerWaitMs = 300;
const ready = new Map<string, Record<string, unknown>>();
const pending: Array<Promise<void>> = [];

export function loadPageEarly(name: string, load: () => Promise<Record<string, unknown>>): void {
  pending.push(
    load().then(
      (module) => void ready.set(name, module),
      () => {}, // the router loads it again and shows what went wrong
    ),
  );
}

// The named export of a page module loaded early, if it is there.
export function earlyPage<T>(name: string): T | null {
  return (ready.get(name)?.[name] as T | undefined) ?? null;
}

function settledWithin(promise: Promise<void>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void promise.finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

export function firstDrawingReady(): Promise<void> {
  return Promise.all([...pending, settledWithin(earlyAnswersSettled(), kAnswerWaitMs)]).then(() => {});
}
