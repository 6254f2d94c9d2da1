// The browser's road against a scripted WebSocket and fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { kLostText, kRefusedText, loopbackTransport } from "./loopback";
import { consumeToken, takeTokenFromAddress } from "./token";

class FakeSocket {
  static all: FakeSocket[] = [];
  static refuseNext = false;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
    const refuse = FakeSocket.refuseNext;
    setTimeout(() => (refuse ? this.onclose?.() : this.onopen?.()), 0);
  }
  send(text: string) {
    this.sent.push(text);
  }
  reply(id: number, ok: boolean, value: unknown) {
    this.onmessage?.({ data: JSON.stringify({ kind: "reply", id, ok, ...(ok ? { result: value } : { error: value }) }) });
  }
  drop() {
    this.onclose?.();
  }
}

describe("loopback transport", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    FakeSocket.all = [];
    FakeSocket.refuseNext = false;
    vi.stubGlobal("WebSocket", FakeSocket);
    fetchMock = vi.fn(async () => new Response(null, { status: 204 }));
    vi.stubGlobal("fetch", fetchMock);
    consumeToken();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("takes the token out of the address, posts it once and opens the socket with its label", async () => {
    window.history.replaceState(null, "", "/notes?token=secret&tab=study#x");
    takeTokenFromAddress();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/notes?tab=study#x");
    const t = loopbackTransport({ label: "copilot" });
    const call = t.invoke("db_health_check", {});
    await vi.waitFor(() => expect(FakeSocket.all[0]?.sent).toHaveLength(1));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][1].headers).toEqual({ "X-Lumora-Token": "secret" });
    const ws = FakeSocket.all[0];
    expect(ws.url).toMatch(/\/bridge\?window=copilot$/);
    const sent = JSON.parse(ws.sent[0]);
    expect(sent).toMatchObject({ kind: "invoke", cmd: "db_health_check", args: {} });
    ws.reply(sent.id, false, "Database error: x");
    await expect(call).rejects.toBe("Database error: x");
  });

  it("stops for good when the token is refused", async () => {
    window.history.replaceState(null, "", "/?token=stale");
    takeTokenFromAddress();
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 401 }));
    const states: string[] = [];
    const t = loopbackTransport({ label: "main", retryDelaysMs: [1] });
    t.onStateChange((s) => states.push(s));
    await expect(t.invoke("db_health_check", {})).rejects.toThrow(kRefusedText);
    await expect(t.invoke("db_health_check", {})).rejects.toThrow(kRefusedText);
    expect(FakeSocket.all).toHaveLength(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(states.at(-1)).toBe("refused");
  });

  it("fails the calls that were out when the socket drops, never sends them again, and reconnects", async () => {
    const t = loopbackTransport({ label: "main", retryDelaysMs: [1] });
    const reconnected = vi.fn();
    t.onReconnect(reconnected);
    const call = t.invoke("notes_update", { lectureId: "l", content: "c" });
    await vi.waitFor(() => expect(FakeSocket.all[0]?.sent).toHaveLength(1));
    const first = FakeSocket.all[0];
    first.drop();
    await expect(call).rejects.toThrow(kLostText);
    await vi.waitFor(() => expect(reconnected).toHaveBeenCalledTimes(1));
    expect(FakeSocket.all).toHaveLength(2);
    expect(FakeSocket.all[1].sent).toHaveLength(0);
  });

  it("says so when the program was never reached, and keeps trying until it is", async () => {
    FakeSocket.refuseNext = true;
    const states: string[] = [];
    const t = loopbackTransport({ label: "main", retryDelaysMs: [1, 1, 1] });
    t.onStateChange((s) => states.push(s));
    await expect(t.invoke("db_health_check", {})).rejects.toThrow("Cannot reach Lumora");
    expect(states.at(-1)).toBe("unreachable");
    FakeSocket.refuseNext = false;
    await vi.waitFor(() => expect(states.at(-1)).toBe("open"));
    expect(FakeSocket.all).toHaveLength(2);
    expect(states).not.toContain("lost");
  });
});
