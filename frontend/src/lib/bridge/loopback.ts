// The browser's road (`lumora --headless`): the token of the printed address is exchanged
// once for the session cookie, then one WebSocket carries every call and event. A dropped
// socket fails the calls that were out (they may have run: nothing is sent twice) and is
// opened again after a growing pause; a refused token stops for good, and the page asks the
// user to open the printed address again.
import { consumeToken } from "./token";
import { idCounter, type ConnectionState, type EventEnvelope, type Transport } from "./transport";

export const kRefusedText = "Lumora refused this page's key. Open the address that Lumora printed again.";
export const kUnreachableText = "Cannot reach Lumora. Is the program still running?";
export const kLostText = "The connection to Lumora was lost.";

export interface LoopbackOptions {
  label: string;
  // Pauses before the 1st, 2nd, … attempt to open a dropped socket again; after the last
  // one the transport waits for the next call.
  retryDelaysMs?: number[];
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export function loopbackTransport(options: LoopbackOptions): Transport {
  const nextId = idCounter();
  const retryDelays = options.retryDelaysMs ?? [250, 500, 1000, 2000, 4000, 4000, 4000, 4000];
  const pending = new Map<number, Pending>();
  const reconnectListeners: Array<() => void> = [];
  const stateListeners: Array<(state: ConnectionState) => void> = [];
  let sink: (event: EventEnvelope) => void = () => {};
  let opening: Promise<WebSocket> | null = null;
  let everOpened = false;
  let failures = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let state: ConnectionState = "connecting";

  function setState(next: ConnectionState) {
    if (state === next) return;
    state = next;
    for (const l of stateListeners) l(next);
  }

  async function exchangeToken() {
    const token = consumeToken();
    if (token === null) return; // a reload: the cookie is already set
    const res = await fetch("/bridge/session", {
      method: "POST",
      headers: { "X-Lumora-Token": token },
      credentials: "same-origin",
    });
    if (res.status === 401 || res.status === 403) {
      setState("refused");
      throw new Error(kRefusedText);
    }
    if (res.status !== 204) throw new Error(kUnreachableText);
  }

  function openSocket(): Promise<WebSocket> {
    return new Promise((resolve, reject) => {
      const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
      const ws = new WebSocket(`${scheme}//${window.location.host}/bridge?window=${encodeURIComponent(options.label)}`);
      let open = false;
      ws.onopen = () => {
        open = true;
        failures = 0;
        setState("open");
        resolve(ws);
        if (everOpened) for (const l of reconnectListeners) l();
        everOpened = true;
      };
      ws.onclose = () => {
        if (!open) {
          reject(new Error(kUnreachableText));
          return;
        }
        opening = null;
        const lost = [...pending.values()];
        pending.clear();
        for (const p of lost) p.reject(new Error(kLostText));
        setState("lost");
        scheduleRetry();
      };
      ws.onmessage = (message) => {
        if (typeof message.data !== "string") return;
        let m: { kind?: string; id?: number; ok?: boolean; result?: unknown; error?: unknown };
        try {
          m = JSON.parse(message.data);
        } catch {
          return;
        }
        if (m.kind === "reply" && typeof m.id === "number") {
          const p = pending.get(m.id);
          if (!p) return;
          pending.delete(m.id);
          if (m.ok) p.resolve(m.result);
          else p.reject(m.error);
        } else if (m.kind === "event") {
          sink(m as EventEnvelope);
        }
      };
    });
  }

  function scheduleRetry() {
    if (state === "refused" || timer !== null) return;
    if (failures >= retryDelays.length) return; // the next call tries again
    const delay = retryDelays[failures];
    failures += 1;
    timer = setTimeout(() => {
      timer = null;
      ensureOpen().catch(() => {});
    }, delay);
  }

  function ensureOpen(): Promise<WebSocket> {
    if (state === "refused") return Promise.reject(new Error(kRefusedText));
    if (opening) return opening;
    if (state !== "open" && state !== "unreachable") setState(everOpened ? "lost" : "connecting");
    const attempt = exchangeToken().then(openSocket);
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
      if (!everOpened && state === "connecting") setState("unreachable");
      scheduleRetry();
    });
    return attempt;
  }

  return {
    kind: "loopback",
    label: options.label,
    async invoke(cmd, args) {
      const ws = await ensureOpen();
      const id = nextId();
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          ws.send(JSON.stringify({ kind: "invoke", id, cmd, args }));
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e : new Error(kLostText));
        }
      });
    },
    setEventSink(next) {
      sink = next;
    },
    onReconnect(listener) {
      reconnectListeners.push(listener);
    },
    onStateChange(listener) {
      stateListeners.push(listener);
      listener(state);
    },
    fileUrl: (path) => `/file?path=${encodeURIComponent(path)}`,
  };
}
