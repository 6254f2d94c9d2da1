import { describe, expect, it } from "vitest";
import type { GlobalTask } from "../../lib/tasks";
import { continueLecture, eventNoteAddress, myTasks, pageCount, pageOf, partOfDay, recentLectures, relativeTime } from "./rules";

describe("dashboard rules", () => {
  it.each([
    [0, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [16, "afternoon"],
    [17, "evening"],
    [23, "evening"],
  ])("hour %i is %s", (hour, part) => {
    expect(partOfDay(hour)).toBe(part);
  });

  const now = new Date(2026, 2, 14, 12).getTime();
  const min = 60_000;
  it.each([
    [119_000, "just now"],
    [2 * min, "2m ago"],
    [59 * min + 59_000, "59m ago"],
    [60 * min, "1h ago"],
    [90 * min, "2h ago"],
    [23 * 60 * min, "23h ago"],
    [24 * 60 * min, "yesterday"],
    [47 * 60 * min, "yesterday"],
    [48 * 60 * min, "2 days ago"],
    [6 * 24 * 60 * min, "6 days ago"],
    [7 * 24 * 60 * min, "Mar 7"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(relativeTime(now - ago, now)).toBe(text);
  });

  it("pages of three, at least one", () => {
    const seven = [1, 2, 3, 4, 5, 6, 7];
    expect([0, 1, 3, 4, 7].map(pageCount)).toEqual([1, 1, 1, 2, 3]);
    expect([0, 1, 2].map((p) => pageOf(seven, p))).toEqual([[1, 2, 3], [4, 5, 6], [7]]);
  });

  it("the user's own tasks: me, you or the display name, three at most", () => {
    const t = (id: string, owner?: string): GlobalTask => ({ id, task: id, owner, priority: "medium", category: "general", status: "todo", createdAt: 0 });
    const list = [t("a", "You"), t("b", "Sam"), t("c", " ada "), t("d", "ME"), t("e"), t("f", "me")];
    expect(myTasks(list, "Ada").map((x) => x.id)).toEqual(["a", "c", "d"]);
    expect(myTasks(list, null).map((x) => x.id)).toEqual(["a", "d", "f"]);
  });

  it("continue learning: the summary's lecture, else the newest unarchived by opening or creation", () => {
    const l = (id: string, createdAt: string, extra = {}) => ({ id, createdAt, ...extra });
    const list = [l("old", "2026-01-01T00:00:00Z", { lastOpenedAt: "2026-03-10T00:00:00Z" }), l("new", "2026-03-01T00:00:00Z"), l("arch", "2026-03-12T00:00:00Z", { isArchived: true })];
    expect(continueLecture(null, list)?.id).toBe("old");
    expect(continueLecture(list[1], list)?.id).toBe("new");
    expect(continueLecture(null, [])).toBeNull();
    expect(recentLectures(list).map((x) => x.id)).toEqual(["new", "old"]);
  });

  it("an event row opens the notes with its values encoded, or the fallbacks", () => {
    expect(eventNoteAddress({ title: "Q&A / review", timeRange: "9:00 AM – 10:00 AM", dayOfWeek: "Mon" }, "f 1")).toBe(
      "/notes?eventTitle=Q%26A%20%2F%20review&eventTime=9%3A00%20AM%20%E2%80%93%2010%3A00%20AM&eventDate=Mon&folderId=f%201",
    );
    expect(eventNoteAddress({}, undefined)).toBe("/notes?eventTitle=Meeting%20Note&eventTime=12%3A00%20PM&eventDate=Today&folderId=");
  });
});
