// The command client's core: invoke a command, listen to events, emit events. Every page and
// store reaches the program through here (usually through `api`, ./../api/index.ts).
//
// Event registrations live on the program's side of the road and die with the socket or the
// page; the client keeps its own list and registers each again after a reconnect, so an
// unsubscribe always names the current registration. An event can arrive just before the
// reply that names its registration: such events wait briefly in a small buffer.
import { desktopTransport, nativeChannel } from "./desktop";
import { loopbackTransport } from "./loopback";
import type { ConnectionState, EventEnvelope, Transport } from "./transport";

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => Promise<void>;

interface Registration {
  event: string;
  target?: string;
  remoteId: number | null;
  handler: (event: BridgeEvent) => void;
  active: boolean;
}

const kBufferedIds = 32;
const kBufferedPerId = 16;

let transport: Transport | null = null;
const registrations = new Set<Registration>();
const byRemote = new Map<number, Registration>();
const early = new Map<number, EventEnvelope[]>();
let connectionState: ConnectionState = "connecting";
const connectionListeners = new Set<(state: ConnectionState) => void>();

export function windowLabelFromPath(pathname: string): string {
  return pathname.startsWith("/copilot") ? "copilot" : "main";
}

function defaultTransport(): Transport {
  const native = nativeChannel();
  if (native) return desktopTransport(native);
  return loopbackTransport({ label: windowLabelFromPath(window.location.pathname) });
}

function deliver(envelope: EventEnvelope) {
  const reg = byRemote.get(envelope.id);
  if (reg) {
    if (reg.active) reg.handler({ event: envelope.event, id: envelope.id, payload: envelope.payload });
    return;
  }
  let list = early.get(envelope.id);
  if (!list) {
    if (early.size >= kBufferedIds) early.delete(early.keys().next().value as number);
    list = [];
    early.set(envelope.id, list);
  }
  if (list.length < kBufferedPerId) list.push(envelope);
}

function bind(reg: Registration, remoteId: number) {
  reg.remoteId = remoteId;
  byRemote.set(remoteId, reg);
  const waiting = early.get(remoteId);
  early.delete(remoteId);
  for (const envelope of waiting ?? []) deliver(envelope);
}

async function register(reg: Registration) {
  const args: Record<string, unknown> = { event: reg.event };
  if (reg.target !== undefined) args.target = reg.target;
  const remoteId = (await invoke("plugin:event|listen", args)) as number;
  if (!reg.active) {
    await invoke("plugin:event|unlisten", { event: reg.event, eventId: remoteId }).catch(() => {});
    return;
  }
  bind(reg, remoteId);
}

function install(t: Transport) {
  transport = t;
  t.setEventSink(deliver);
  t.onStateChange((state) => {
    connectionState = state;
    for (const l of connectionListeners) l(state);
  });
  t.onReconnect(() => {
    early.clear();
    for (const reg of registrations) {
      if (reg.remoteId !== null) byRemote.delete(reg.remoteId);
      reg.remoteId = null;
      register(reg).catch(() => {});
    }
  });
}

export function getTransport(): Transport {
  if (!transport) install(defaultTransport());
  return transport as Transport;
}

// Tests put a transport of their own in place (and reset the registrations).
export function setTransport(t: Transport) {
  registrations.clear();
  byRemote.clear();
  early.clear();
  install(t);
}

export function currentWindowLabel(): string {
  return getTransport().label;
}

export function onConnectionState(listener: (state: ConnectionState) => void): () => void {
  getTransport();
  connectionListeners.add(listener);
  listener(connectionState);
  return () => connectionListeners.delete(listener);
}

// Sends a command; resolves with its result, rejects with its error text (or an `Error` of
// the road). Keys whose value is undefined are left out.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return getTransport().invoke(cmd, args) as Promise<T>;
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  target?: string,
): Promise<Unsubscribe> {
  const reg: Registration = {
    event,
    target,
    remoteId: null,
    handler: handler as (event: BridgeEvent) => void,
    active: true,
  };
  registrations.add(reg);
  try {
    await register(reg);
  } catch (e) {
    registrations.delete(reg);
    throw e;
  }
  return async () => {
    if (!reg.active) return;
    reg.active = false;
    registrations.delete(reg);
    if (reg.remoteId === null) return;
    byRemote.delete(reg.remoteId);
    await invoke("plugin:event|unlisten", { event, eventId: reg.remoteId }).catch(() => {});
  };
}

export async function once<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unsubscribe> {
  let done = false;
  let unsubscribe: Unsubscribe | null = null;
  unsubscribe = await listen<T>(event, (e) => {
    if (done) return;
    done = true;
    void unsubscribe?.();
    handler(e);
  });
  if (done) await unsubscribe();
  return unsubscribe;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload });
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload });
}

export function fileUrl(path: string): string {
  return getTransport().fileUrl(path);
}
