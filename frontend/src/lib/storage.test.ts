import { afterEach, describe, expect, it, vi } from "vitest";
import { getItem, resetStorageWarning, setItem } from "./storage";

describe("guarded local storage", () => {
  afterEach(() => resetStorageWarning());

  it("drops a write the quota refuses, says so once, and keeps working", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const setSpy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(setItem("a", "1")).toBe(false);
    expect(setItem("b", "2")).toBe(false);
    expect(warn).toHaveBeenCalledTimes(1);
    setSpy.mockRestore();
    expect(setItem("a", "1")).toBe(true);
    expect(getItem("a")).toBe("1");
  });
});
