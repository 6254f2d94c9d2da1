// The desktop window's road: the program's start script defines window.__LUMORA__, which
// posts each envelope to the window's message channel and answers with the reply envelope.
import { idCounter, type EventEnvelope, type InvokeEnvelope, type ReplyEnvelope, type Transport } from "./transport";

export interface NativeChannel {
  readonly label: string;
  post(envelope: InvokeEnvelope): Promise<ReplyEnvelope>;
  onEvent(sink: (envelope: EventEnvelope) => void): void;
  fileUrl(path: string): string;
}

export function nativeChannel(): NativeChannel | null {
  const native = (window as unknown as { __LUMORA__?: NativeChannel }).__LUMORA__;
  return native && typeof native.post === "function" ? native : null;
}

export function desktopTransport(native: NativeChannel): Transport {
  const nextId = idCounter();
  return {
    kind: "window",
    label: native.label,
    async invoke(cmd, args) {
      // As over the socket, keys whose value is undefined are left out.
      const plain = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      const reply = await native.post({ kind: "invoke", id: nextId(), cmd, args: plain });
      if (reply.ok) return reply.result;
      throw reply.error;
    },
    // The channel keeps one sink: a second call replaces the first.
    setEventSink(sink) {
      native.onEvent(sink);
    },
    onReconnect() {},
    onStateChange(listener) {
      listener("open");
    },
    fileUrl: (path) => native.fileUrl(path),
  };
}
