// A transport for unit tests: records every call and answers from a table of handlers.
import { setTransport } from "../lib/bridge/client";
import type { ConnectionState, EventEnvelope, Transport } from "../lib/bridge/transport";

export interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeTransport implements Transport {
  readonly kind = "loopback" as const;
  label = "main";
  sent: Sent[] = [];
  handlers = new Map<string, Handler>();
  private sink: (e: EventEnvelope) => void = () => {};
  private reconnect: Array<() => void> = [];
  private nextListenId = 100;
  listening = new Map<number, string>();

  constructor() {
    this.handlers.set("plugin:event|listen", (args) => {
      const id = this.nextListenId++;
      this.listening.set(id, String(args.event));
      return id;
    });
    this.handlers.set("plugin:event|unlisten", (args) => {
      this.listening.delete(Number(args.eventId));
      return null;
    });
  }

  // Answers `cmd` with `value`, or rejects with it when it is wrapped by `reject()`.
  on(cmd: string, handler: Handler | unknown) {
    this.handlers.set(cmd, typeof handler === "function" ? (handler as Handler) : () => handler);
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown>) {
    // Like the wire: undefined values are left out.
    const plain = JSON.parse(JSON.stringify(args ?? {}));
    this.sent.push({ cmd, args: plain });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(plain);
  }

  commands(): string[] {
    return this.sent.map((s) => s.cmd).filter((c) => !c.startsWith("plugin:event|"));
  }

  setEventSink(sink: (e: EventEnvelope) => void) {
    this.sink = sink;
  }
  onReconnect(listener: () => void) {
    this.reconnect.push(listener);
  }
  onStateChange(listener: (s: ConnectionState) => void) {
    listener("open");
  }
  fileUrl(path: string) {
    return `/file?path=${encodeURIComponent(path)}`;
  }

  // The program emits `event` to every registration listening to it.
  emit(event: string, payload: unknown) {
    for (const [id, name] of this.listening) if (name === event) this.sink({ kind: "event", event, id, payload });
  }
  deliver(envelope: EventEnvelope) {
    this.sink(envelope);
  }
  dropAndReconnect() {
    this.listening.clear();
    for (const l of this.reconnect) l();
  }
}

export function fakeTransport(): FakeTransport {
  const t = new FakeTransport();
  setTransport(t);
  return t;
}

export function rejecting(text: string) {
  return () => {
    throw text;
  };
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
