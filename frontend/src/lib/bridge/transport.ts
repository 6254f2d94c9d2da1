// The road from the page to the program. Two transports speak the same JSON envelopes:
//   page -> program  {kind: "invoke", id, cmd, args}
//   program -> page  {kind: "reply", id, ok: true, result} | {kind: "reply", id, ok: false, error}
//                    {kind: "event", event, id: <registration id>, payload}
// A command's refusal rejects with the error value exactly as the program sent it (a string);
// a failure of the road itself (the program cannot be reached, the connection dropped while a
// call was out) rejects with an `Error`.

export interface EventEnvelope {
  kind: "event";
  event: string;
  id: number;
  payload: unknown;
}

export interface ReplyEnvelope {
  kind: "reply";
  id: number;
  ok: boolean;
  result?: unknown;
  error?: unknown;
}

export interface InvokeEnvelope {
  kind: "invoke";
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

// "unreachable": the first connection failed (no program, or it refused the socket).
export type ConnectionState = "connecting" | "open" | "lost" | "unreachable" | "refused";

export interface Transport {
  readonly kind: "window" | "loopback";
  // The window this page runs in: "main" or "copilot".
  readonly label: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // One sink receives every event envelope.
  setEventSink(sink: (event: EventEnvelope) => void): void;
  // Called after the road was re-established (a new socket): registrations made on the old
  // one are gone.
  onReconnect(listener: () => void): void;
  onStateChange(listener: (state: ConnectionState) => void): void;
  // The address of a media file of the library for <img> and <video>.
  fileUrl(path: string): string;
}

// Ids are the page's own numbers, 1 .. 2^53-1.
export function idCounter(): () => number {
  let next = 1;
  return () => {
    const id = next;
    next = next >= Number.MAX_SAFE_INTEGER ? 1 : next + 1;
    return id;
  };
}
