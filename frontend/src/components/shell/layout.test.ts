import { describe, expect, it } from "vitest";
import { chosenStoragePath, defaultStoragePath } from "../../pages/SetupStoragePage";
import { isEntryActive, shortcutTarget } from "./AppLayout";

describe("layout rules", () => {
  it.each([
    [{ ctrlKey: true, metaKey: false, shiftKey: false, key: "1" }, "/"],
    [{ ctrlKey: false, metaKey: true, shiftKey: false, key: "3" }, "/ai"],
    [{ ctrlKey: true, metaKey: false, shiftKey: false, key: "n" }, "/notes"],
    [{ ctrlKey: true, metaKey: false, shiftKey: true, key: "N" }, null],
    [{ ctrlKey: false, metaKey: false, shiftKey: false, key: "2" }, null],
  ])("shortcut %j goes to %s", (e, target) => {
    expect(shortcutTarget(e)).toBe(target);
  });

  it.each([
    ["/", "/", "", null, true],
    ["/", "/notes", "", null, false],
    ["/notes", "/notes", "", null, true],
    ["/notes", "/notes", "folderId=f", null, false],
    ["/notes", "/notes", "", "system:trash", false],
    ["/lectures", "/lectures", "view=archive", null, false],
    ["/tasks", "/tasks/x", "", "f", true],
  ])("entry %s on %s?%s (folder %s) active: %s", (entry, path, query, folder, active) => {
    expect(isEntryActive(entry, path, new URLSearchParams(query), folder)).toBe(active);
  });

  it("confirms the default folder unless a custom one was picked and its card chosen", () => {
    expect(defaultStoragePath("/home/ada/Documents/")).toBe("/home/ada/Documents/LUMORA");
    expect(chosenStoragePath("default", "/mnt/usb", "/d/LUMORA")).toBe("/d/LUMORA");
    expect(chosenStoragePath("custom", "  ", "/d/LUMORA")).toBe("/d/LUMORA");
    expect(chosenStoragePath("custom", "/mnt/usb", "/d/LUMORA")).toBe("/mnt/usb");
  });
});
