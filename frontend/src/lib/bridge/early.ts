// Questions asked while the page is still starting. The entry module asks for what the first
// screen will show before the rest of the page has loaded, so the program answers while the
// page builds itself; the store that would ask the same question takes the answer instead of
// sending it again.
//
// An early answer is taken once, only by a call with the same command and the same arguments,
// and only while it is fresh: an older one is dropped and the caller asks again. A failed early
// question is asked again by the caller, so it sees what its own call would have seen.
import { invoke } from "./client";

const kFreshForMs = 5_000;

interface Early {
  cmd: string;
  args: string;
  at: number;
  answer: Promise<unknown>;
  // The answer once it is here (not a failure).
  value?: { result: unknown };
}

// The questions asked early and not yet taken; a second ask of the same call replaces the first.
const earlies: Early[] = [];

export function askEarly(cmd: string, args: Record<string, unknown>): void {
  const answer = invoke(cmd, args);
  const e: Early = { cmd, args: JSON.stringify(args), at: Date.now(), answer };
  answer.then(
    (result) => void (e.value = { result }),
    () => {}, // whoever takes it sees the failure
  );
  const same = earlies.findIndex((x) => x.cmd === e.cmd && x.args === e.args);
  if (same >= 0) earlies.splice(same, 1);
  earlies.push(e);
}

// The early question, when it is exactly this call.
function earlyFor(cmd: string, args: Record<string, unknown>): Early | null {
  const text = JSON.stringify(args);
  return earlies.find((e) => e.cmd === cmd && e.args === text) ?? null;
}

const fresh = (e: Early) => Date.now() - e.at <= kFreshForMs;

// The early answer to exactly this call if it is already here, without taking it: the first
// drawing can show it, and the store's own load then takes the same answer.
export function earlyAnswerAtHand<T>(cmd: string, args: Record<string, unknown>): T | undefined {
  const e = earlyFor(cmd, args);
  return e?.value && fresh(e) ? (e.value.result as T) : undefined;
}

// The early answer to exactly this call, once; null when there is none to take.
export function takeEarly<T>(cmd: string, args: Record<string, unknown>): Promise<T> | null {
  const e = earlyFor(cmd, args);
  if (!e) return null;
  earlies.splice(earlies.indexOf(e), 1);
  if (!fresh(e)) return null;
  return e.answer.catch(() => invoke(cmd, args)) as Promise<T>;
}

// Settles once every early question has its answer or failure.
export function earlyAnswersSettled(): Promise<void> {
  return Promise.all(
    earlies.map((e) =>
      e.answer.then(
        () => {},
        () => {},
      ),
    ),
  ).then(() => {});
}

// Tests start from nothing.
export function dropEarly(): void {
  earlies.length = 0;
}
