// Page modules the entry module starts loading for the window's first screen, beside the rest
// of the page. The page is drawn once they are there (`earlyPagesSettled`), so the router finds
// the module at hand (`earlyPage`) and shows the page without a turn behind the loading screen.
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

export function earlyPagesSettled(): Promise<void> {
  return Promise.all(pending).then(() => {});
}
