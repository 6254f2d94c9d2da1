import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetStorageWarning } from "../../lib/storage";
import { fakeTransport, flush } from "../../test/fakeTransport";
import {
  cacheMarkHeld,
  cacheRead,
  cacheRemove,
  cacheWrite,
  kCacheIndexKey,
  kEntryLimitBytes,
  resetCacheWarnings,
  type CacheKind,
} from "./cache";
import { useWorkspace } from "./useWorkspace";

const KiB = 1024;
// A text of `bytes` bytes as the budget counts them (UTF-16 units × 2).
const text = (bytes: number, fill = "x") => fill.repeat(bytes / 2);
const kept = () => Object.keys(localStorage).filter((k) => k !== kCacheIndexKey).sort();

describe("the local copies' budget", () => {
  beforeEach(() => {
    localStorage.clear();
    resetCacheWarnings();
    resetStorageWarning();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("an entry over 512 KiB is not kept and takes its stale copy with it", () => {
    expect(cacheWrite("summary", "a", text(100), true)).toBe(true);
    expect(cacheWrite("summary", "a", text(kEntryLimitBytes + 2), true)).toBe(false);
    expect(cacheRead("summary", "a")).toBeNull();
    expect(cacheWrite("summary", "a", text(kEntryLimitBytes), true)).toBe(true);
  });

  it("a write past 3 MiB removes the oldest held copies first, never local-only ones", () => {
    const writes: Array<[CacheKind, string, boolean]> = [
      ["transcript", "m1", true], // oldest held
      ["summary", "n1", false], // local-only
      ["draft", "m2", true],
      ["transcript", "m3", true],
      ["summary", "n2", false],
      ["transcript", "n4", false],
    ];
    for (const [kind, id, held] of writes) expect(cacheWrite(kind, id, text(500 * KiB), held)).toBe(true);
    // 3,000 KiB kept; 100 more needs room: m1 goes (the oldest held), not n1.
    expect(cacheWrite("transcript", "m4", text(100 * KiB), true)).toBe(true);
    expect(kept()).toEqual(["summary_n1", "summary_n2", "transcript_m3", "transcript_m4", "transcript_n4", "user_notes_draft_m2"]);
    // Rewriting m2 makes it the newest; the next room comes from m3.
    expect(cacheWrite("draft", "m2", text(500 * KiB), true)).toBe(true);
    expect(cacheWrite("summary", "n3", text(500 * KiB), false)).toBe(true);
    expect(kept()).toEqual(["summary_n1", "summary_n2", "summary_n3", "transcript_m4", "transcript_n4", "user_notes_draft_m2"]);
  });

  it("when only local-only copies are left, a new one is refused, logged once, and nothing else goes", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    for (const id of ["a", "b", "c", "d", "e", "f"]) expect(cacheWrite("draft", id, text(500 * KiB), false)).toBe(true);
    expect(cacheWrite("transcript", "g", text(200 * KiB), false)).toBe(false);
    expect(cacheWrite("transcript", "g", text(300 * KiB), false)).toBe(false);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(kept()).toHaveLength(6);
    expect(cacheRead("transcript", "g")).toBeNull();
  });

  it("an acknowledged draft may make room; one changed since may not", () => {
    cacheWrite("draft", "a", "<p>saved</p>", false);
    cacheWrite("draft", "b", "<p>old</p>", false);
    cacheMarkHeld("draft", "a", "<p>saved</p>");
    cacheMarkHeld("draft", "b", "<p>something else</p>");
    const index = JSON.parse(localStorage.getItem(kCacheIndexKey)!);
    expect(index.map((e: { key: string; held: boolean }) => [e.key, e.held])).toEqual([
      ["user_notes_draft_a", true],
      ["user_notes_draft_b", false],
    ]);
    cacheRemove("draft", "a");
    expect(JSON.parse(localStorage.getItem(kCacheIndexKey)!)).toHaveLength(1);
  });

  it("copies found without an index count as local-only", () => {
    localStorage.setItem("summary_x", text(3 * 1024 * KiB - 100 * KiB));
    expect(cacheWrite("transcript", "y", text(200 * KiB), true)).toBe(false);
    expect(cacheRead("summary", "x")).not.toBeNull();
  });

  it("a full storage: held copies make room; without them the write is refused", () => {
    cacheWrite("summary", "held", text(10 * KiB), true);
    const real = Storage.prototype.setItem;
    let refusals = 1;
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k, v) {
      if (k === "transcript_new" && refusals-- > 0) throw new DOMException("full", "QuotaExceededError");
      real.call(this, k, v);
    });
    expect(cacheWrite("transcript", "new", text(10 * KiB), false)).toBe(true);
    expect(cacheRead("summary", "held")).toBeNull();
    refusals = 5;
    expect(cacheWrite("transcript", "new", text(12 * KiB), false)).toBe(false);
    expect(cacheRead("transcript", "new")).toBeNull();
    setItem.mockRestore();
  });
});

describe("saving when the storage refuses", () => {
  beforeEach(() => {
    localStorage.clear();
    resetCacheWarnings();
    resetStorageWarning();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("a meeting's notes still reach the program and the page keeps working", async () => {
    const t = fakeTransport();
    t.on("get_workspace_notes", []);
    t.on("folders_list", []);
    t.on("lectures_list", [{ id: "m1", title: "Standup", createdAt: "2026-03-01T10:00:00Z" }]);
    t.on("notes_update", null);
    t.on("lectures_update", null);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const { result } = renderHook(() => useWorkspace());
    await act(() => result.current.load());
    vi.useFakeTimers();
    act(() => {
      result.current.updateItem("m1", { content: "<p>typed</p>" });
      result.current.updateItem("m1", { title: "Renamed" });
    });
    await act(async () => {
      vi.advanceTimersByTime(400);
    });
    vi.useRealTimers();
    await act(flush);
    await act(flush);
    expect(t.sent.filter((s) => s.cmd !== "plugin:event|listen").slice(-2)).toEqual([
      { cmd: "notes_update", args: { lectureId: "m1", content: "<p>typed</p>" } },
      { cmd: "lectures_update", args: { input: { id: "m1", title: "Renamed" } } },
    ]);
    expect(result.current.items[0]).toMatchObject({ title: "Renamed", content: "<p>typed</p>" });
    expect(localStorage.getItem("user_notes_draft_m1")).toBeNull();
  });
});
