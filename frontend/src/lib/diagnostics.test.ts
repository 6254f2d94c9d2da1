import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, flush } from "../test/fakeTransport";
import { startDiagnostics } from "./diagnostics";

describe("the self-check", () => {
  afterEach(() => vi.restoreAllMocks());

  // Each address rewrite waits for the browser; made at start they would hold up the first
  // drawing, so the origin's checks wait for the first ping, and leave the address as it was.
  it("rewrites the address only when pinged, and reports the origin's checks", async () => {
    window.history.replaceState(null, "", "/lectures?view=all");
    const t = fakeTransport();
    t.on("db_health_check", { ok: true, migrationVersion: 3 }).on("plugin:event|emit", null);
    const rewrites = vi.spyOn(window.history, "replaceState");
    await startDiagnostics();
    expect(rewrites).not.toHaveBeenCalled();

    for (const ping of [1, 2]) {
      t.emit("diagnostics-ping", { n: ping });
      await flush();
    }
    const pongs = t.sent.filter((s) => s.cmd === "plugin:event|emit").map((s) => s.args.payload as Record<string, unknown>);
    expect(pongs.map((p) => p.ping)).toEqual([{ n: 1 }, { n: 2 }]);
    for (const pong of pongs) {
      expect(pong.origin).toMatchObject({ routes: true });
      expect(pong.route).toBe("/lectures");
      expect(pong.health).toEqual({ ok: true, migrationVersion: 3 });
    }
    expect(rewrites).toHaveBeenCalledTimes(2);
    expect(window.location.pathname + window.location.search).toBe("/lectures?view=all");
  });
});
