// The page's client of the program: invoke a command, listen to events, address media files.
// One client for both front ends, speaking the same JSON envelopes:
//   page -> program  {"kind":"invoke","id":N,"cmd":NAME,"args":{…}}
//   program -> page  {"kind":"reply","id":N,"ok":true,"result":…}
//                    {"kind":"reply","id":N,"ok":false,"error":…}
//                    {"kind":"event","event":NAME,"id":REGISTRATION,"payload":…}
// A rejected call rejects with the error value exactly as the program sent it (a string).
//
// In a desktop window the program's start script provides window.__LUMORA__, which posts
// each envelope to the window's message channel and hands events over.
//
// Over the loopback bridge (`lumora --headless`) the page is opened as
// http://127.0.0.1:PORT/?token=…; the token is exchanged for an HttpOnly cookie, removed from
// the address, and one WebSocket then carries every call and event.

const native = window.__LUMORA__;

const windowLabel = native ? native.label : location.pathname.startsWith("/copilot") ? "copilot" : "main";

let socketPromise = null;
let nextId = 1;
const pending = new Map();
const handlers = new Map(); // registration id -> handler

function dispatchEvent(m) {
  const handler = handlers.get(m.id);
  if (handler) handler({ event: m.event, id: m.id, payload: m.payload });
}

if (native) native.onEvent(dispatchEvent);

async function exchangeToken() {
  const url = new URL(location.href);
  const token = url.searchParams.get("token");
  if (!token) return; // a reload: the cookie is already set
  const res = await fetch("/bridge/session", {
    method: "POST",
    headers: { "X-Lumora-Token": token },
    credentials: "same-origin",
  });
  if (res.status !== 204) throw new Error(`the bridge refused the token (${res.status})`);
  url.searchParams.delete("token");
  history.replaceState(history.state, "", url.pathname + url.search + url.hash);
}

function openSocket() {
  if (socketPromise) return socketPromise;
  socketPromise = exchangeToken().then(
    () =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/bridge?window=${windowLabel}`);
        ws.onopen = () => resolve(ws);
        ws.onerror = () => reject(new Error("cannot reach the program"));
        ws.onclose = () => {
          for (const p of pending.values()) p.reject("the connection to the program was lost");
          pending.clear();
          socketPromise = null;
        };
        ws.onmessage = (message) => {
          const m = JSON.parse(message.data);
          if (m.kind === "reply") {
            const p = pending.get(m.id);
            if (!p) return;
            pending.delete(m.id);
            if (m.ok) p.resolve(m.result);
            else p.reject(m.error);
          } else if (m.kind === "event") {
            dispatchEvent(m);
          }
        };
      }),
  );
  return socketPromise;
}

export async function invoke(cmd, args = {}) {
  const id = nextId++;
  if (native) {
    const reply = await native.post({ kind: "invoke", id, cmd, args });
    if (reply.ok) return reply.result;
    throw reply.error;
  }
  const ws = await openSocket();
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    ws.send(JSON.stringify({ kind: "invoke", id, cmd, args }));
  });
}

export async function listen(event, handler) {
  const id = await invoke("plugin:event|listen", { event });
  handlers.set(id, handler);
  return async () => {
    handlers.delete(id);
    await invoke("plugin:event|unlisten", { event, eventId: id });
  };
}

export function emit(event, payload) {
  return invoke("plugin:event|emit", { event, payload });
}

// The address of a media file of the library (a video, a screenshot) for <img> and <video>.
export function fileUrl(path) {
  return native ? native.fileUrl(path) : `/file?path=${encodeURIComponent(path)}`;
}

export const currentWindow = windowLabel;
export const bridgeKind = native ? "window" : "loopback";
