import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, flush, type FakeTransport } from "../../test/fakeTransport";
import { api } from "../api";
import { sendInOrder } from "../api/serial";
import { errorText } from "../errors";
import { emit, listen, once } from "./client";

describe("events", () => {
  let t: FakeTransport;
  beforeEach(() => {
    t = fakeTransport();
  });

  it("delivers events to their registration only, and not after unsubscribing", async () => {
    const seen: unknown[] = [];
    const off = await listen("navigate_route", (e) => seen.push(e.payload));
    await listen("refresh_lectures", () => seen.push("refresh"));
    t.emit("navigate_route", "/tasks");
    await off();
    t.emit("navigate_route", "/ai");
    expect(seen).toEqual(["/tasks"]);
    expect(t.sent.filter((s) => s.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "navigate_route", eventId: 100 } },
    ]);
  });

  it("keeps an event that arrives before the reply naming its registration", async () => {
    const seen: unknown[] = [];
    t.on("plugin:event|listen", () => {
      // The program delivers an event for registration 7 before answering with 7.
      t.deliver({ kind: "event", event: "auto_wake_live", id: 7, payload: "lecture-1" });
      return 7;
    });
    await listen("auto_wake_live", (e) => seen.push(e.payload));
    expect(seen).toEqual(["lecture-1"]);
  });

  it("registers again after a reconnect, and unsubscribes the new registration", async () => {
    const seen: unknown[] = [];
    const off = await listen("navigate_route", (e) => seen.push(e.payload));
    t.dropAndReconnect();
    await flush();
    t.emit("navigate_route", "/notes");
    expect(seen).toEqual(["/notes"]);
    await off();
    expect(t.sent.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "navigate_route", eventId: 101 } });
    expect(t.listening.size).toBe(0);
  });

  it("once unsubscribes after the first delivery; onRefreshLectures passes no payload", async () => {
    const first = vi.fn();
    await once("oauth_error", first);
    t.emit("oauth_error", "a");
    t.emit("oauth_error", "b");
    expect(first).toHaveBeenCalledTimes(1);

    const refresh = vi.fn();
    await api.onRefreshLectures(refresh);
    t.emit("refresh_lectures", { reason: "x" });
    expect(refresh).toHaveBeenCalledWith();
  });

  it("emits with the payload left out when none is given", async () => {
    t.on("plugin:event|emit", null);
    await emit("ping");
    expect(t.sent.at(-1)).toEqual({ cmd: "plugin:event|emit", args: { event: "ping" } });
  });
});

describe("saves of one item", () => {
  it("go one after another; saves that piled up are coalesced into the last", async () => {
    const order: string[] = [];
    const answers: Array<() => void> = [];
    const save = (text: string) => () =>
      new Promise<string>((resolve) => {
        order.push(text);
        answers.push(() => resolve(text));
      });
    const results = [
      sendInOrder("note-1", save("a")),
      sendInOrder("note-1", save("b")),
      sendInOrder("note-1", save("c")),
      sendInOrder("note-2", save("x")),
    ];
    await flush();
    expect(order).toEqual(["a", "x"]); // one item at a time; other items meanwhile
    answers[0]();
    await flush();
    expect(order).toEqual(["a", "x", "c"]); // "b" was overtaken by "c" before it was sent
    answers[1]();
    answers[2]();
    expect(await Promise.all(results)).toEqual(["a", "c", "c", "x"]);
  });

  it("a refused save does not stop the next; updateNotes uses the lane of its lecture", async () => {
    const t = fakeTransport();
    let calls = 0;
    t.on("notes_update", () => {
      calls += 1;
      if (calls === 1) throw "Database error: busy";
      return null;
    });
    const first = api.updateNotes("l1", "one");
    const second = api.updateNotes("l1", "two");
    await expect(first).rejects.toBe("Database error: busy");
    await expect(second).resolves.toBeNull();
    expect(t.sent.map((s) => s.args)).toEqual([
      { lectureId: "l1", content: "one" },
      { lectureId: "l1", content: "two" },
    ]);
  });
});

describe("errorText", () => {
  it.each([
    ["Database error: locked", "Database error: locked"],
    [new Error("cannot reach the program"), "cannot reach the program"],
    [42, "42"],
    [null, "null"],
  ])("%s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
