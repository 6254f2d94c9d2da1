import { describe, expect, it } from "vitest";
import type { GlobalTask } from "../../lib/tasks";
import {
  clickedHourTime, eventPalette, gridPlacement, hourLabel, monthCells, normaliseDate, paletteEntry, to12h, to24h, weekOfMonth,
} from "./calendar";
import {
  checklistText, counts, emailAddress, mergeTasks, pendingMarkdown, readNotionCredential, slackPayload, visibleTasks,
} from "./rules";

const kNow = Date.UTC(2026, 2, 14, 12);
const task = (id: string, extra: Partial<GlobalTask> = {}): GlobalTask => ({
  id, task: id, owner: "Me", priority: "medium", category: "general", status: "todo", createdAt: 0, ...extra,
});

describe("task aggregation", () => {
  it("reads note lines, back-end items and typed items; a duplicate id keeps its first place, later record", () => {
    const notes = [
      { id: "n1", title: "Plan", content: "<p>- [x] Book room ASAP</p><p>[ ] call Bob</p><p>plain</p><p>- [ ] Urgent: fix</p>", updatedAt: "2026-03-14T11:00:00Z" },
      { id: "n2", title: null, content: "[ ] untitled note task", updatedAt: null },
    ];
    const items = [
      { id: "dup", lectureId: "L1", lectureTitle: "Standup", task: "[12:34] Send the slides", owner: "Sam", priority: "HIGH", status: "done" },
      { lecture_id: "L2", task: "Review", raw_quote: "q", due_date: "Fri", timestamp_str: "1:00", status: "pending" },
    ];
    const typed = [task("dup", { task: "typed first" }), task("t2")];
    const list = mergeTasks(typed, items, notes, kNow);
    expect(list.map((t) => t.id)).toEqual(["dup", "t2", "backend_item_L2_1", "note_task_n1_1", "note_task_n1_3", "note_task_n1_7", "note_task_n2_0"]);
    expect(list[0]).toMatchObject({ task: "Send the slides", timestamp: "12:34", owner: "Sam", priority: "high", status: "done", createdAt: kNow });
    expect(list[2]).toMatchObject({ lectureTitle: "Meeting Note", rawQuote: "q", dueDate: "Fri", timestamp: "1:00", status: "todo", createdAt: kNow - 1000 });
    expect(list[3]).toMatchObject({ task: "Book room ASAP", status: "done", priority: "urgent", lectureId: "n1", lectureTitle: "Plan", createdAt: Date.parse("2026-03-14T11:00:00Z") });
    expect(list[4]).toMatchObject({ task: "call Bob", status: "todo", priority: "medium" });
    expect(list[5]).toMatchObject({ task: "Urgent: fix", priority: "urgent" });
    expect(list[6]).toMatchObject({ lectureTitle: "Workspace Note", createdAt: kNow });
  });
});

describe("shown items", () => {
  const list = [
    task("a", { task: "Write report", createdAt: 3 }),
    task("b", { task: "Report bug", owner: "Sam", priority: "urgent", createdAt: 5 }),
    task("c", { task: "Call", status: "done", lectureId: "L9", createdAt: 9 }),
    task("d", { task: "Mine too", owner: "ME", createdAt: 1 }),
  ];
  it.each([
    ["all", null, null, ["b", "a", "d"]],
    ["mine", null, null, ["a", "d"]],
    ["urgent", null, null, ["b"]],
    ["done", null, null, ["c"]],
    ["all", "REPORT", null, ["b", "a"]],
    ["urgent", null, "c", ["c", "b"]],
    ["mine", "zzz", "L9", ["c"]],
    ["done", null, "a", ["c", "a"]],
  ] as const)("tab %s, q %s, taskId %s", (filter, q, taskId, ids) => {
    expect(visibleTasks(list, filter, q, taskId).map((t) => t.id)).toEqual(ids);
  });
  it("counts per tab", () => {
    expect(counts(list)).toEqual({ pending: 3, mine: 2, urgent: 1, done: 1 });
  });
});

describe("texts handed out", () => {
  const now = new Date(2026, 2, 14);
  const items = [
    task("1", { task: "Ship", owner: "Sam", dueDate: "Fri", timestamp: "12:34", lectureTitle: "Standup" }),
    task("2", { task: "Rest", owner: "Me", status: "done" }),
    task("3", { task: "Plan", owner: "Unassigned" }),
  ];
  it("copy markdown names other owners and due dates", () => {
    expect(pendingMarkdown(items.filter((t) => t.status === "todo"))).toBe(
      "### Pending Action Items (2)\n\n- [ ] Ship @Sam (Due: Fri)\n- [ ] Plan",
    );
  });
  it("the checklist marks done items and adds owner, due, time and source", () => {
    expect(checklistText(items, now)).toBe(
      "# 🚀 Action Items — Mar 14, 2026\n*Exported from LUMORA Meeting Assistant (3 tasks)*\n\n" +
        "- [ ] Ship *(@Sam)* — Due: Fri `[12:34]` *(Source: Standup)*\n- [x] Rest *(@Me)*\n- [ ] Plan *(@Unassigned)*",
    );
  });
  it("Slack gets at most 30 lines while its title counts all", () => {
    const many = Array.from({ length: 31 }, (_, i) => task(`t${i}`, { task: `Item ${i}`, owner: "" }));
    const p = slackPayload(many);
    expect(p.title).toBe("Action Items Digest (31 tasks)");
    expect(p.summary).toBe("Here are the latest pending action items extracted by LUMORA:");
    expect(p.content.split("\n")).toHaveLength(30);
    expect(p.content.split("\n")[1]).toBe("• [ ] *2.* Item 1");
    expect(slackPayload(items.slice(0, 1)).content).toBe("• [ ] *1.* Ship *(@Sam)* — Due: Fri `[12:34]`");
  });
  it("the e-mail draft is URL-encoded and its body cut at 2,500 characters", () => {
    const long = Array.from({ length: 80 }, (_, i) => task(`t${i}`, { task: "x".repeat(50) }));
    const url = new URL(emailAddress(long, now));
    expect(url.protocol).toBe("mailto:");
    expect(url.searchParams.get("subject")).toBe("Action Items Digest — Mar 14, 2026 (80 tasks)");
    expect(url.searchParams.get("body")).toHaveLength(2500);
  });
  it.each([
    ['{"token":" s1 ","pageId":"p1"}', { secret: "s1", pageId: "p1" }],
    ['{"secret":"s2","page_id":"p2"}', { secret: "s2", pageId: "p2" }],
    ['{"secret":"","token":"s3"}', { secret: "s3", pageId: "" }],
    ["plain-secret ", { secret: "plain-secret", pageId: "" }],
  ])("Notion credential %s", (stored, cred) => {
    expect(readNotionCredential(stored)).toEqual(cred);
  });
});

describe("calendar geometry", () => {
  it.each([
    ["Aug 2026: 1st a Saturday, 31 days", 2026, 7, 42],
    ["Feb 2026: 1st a Sunday, 28 days", 2026, 1, 35],
    ["Mar 2026", 2026, 2, 35],
    ["Jan 2027: 1st a Friday, 31 days", 2027, 0, 42],
  ])("%s", (_n, y, m, count) => {
    const cells = monthCells(y, m);
    expect(cells).toHaveLength(count);
    expect(cells[0].getDay()).toBe(0);
    expect(cells.find((d) => d.getMonth() === m)?.getDate()).toBe(1);
  });
  it("week numbers by day of month", () => {
    expect([1, 7, 8, 14, 15, 31].map((d) => weekOfMonth(new Date(2026, 2, d)))).toEqual([1, 1, 2, 2, 3, 5]);
  });
  it.each([
    ["9:30 AM", "11:00 AM", { top: 9.5, hours: 1.5 }],
    ["3:00 PM", "12:30 PM", { top: 15, hours: 1 }],
    ["3:00 PM", undefined, { top: 15, hours: 1 }],
    ["12:15 AM", "1:15 AM", { top: 0.25, hours: 1 }],
    ["soon", "1:00 AM", { top: 0, hours: 1 }],
  ])("%s – %s", (s, e, place) => {
    expect(gridPlacement(s, e)).toEqual(place);
  });
  it.each([
    ["#10b981", "Forest Moss"],
    ["#2563EB", "Slate Blue"],
    ["#f43f5e", "Terracotta Rose"],
    ["#6366f1", "Soft Purple"],
    ["#1c1c1a", "Charcoal"],
    ["#123456", undefined],
  ])("colour %s → %s", (colour, name) => {
    expect(paletteEntry(colour)?.name).toBe(name);
  });
  it("an event off the palette takes its colour from its id and position", () => {
    // "ab": 97 + 98 = 195; 195 % 8 = 3, + 1 → 4
    expect(eventPalette({ id: "ab" }, 0).name).toBe("Terracotta Rose");
    expect(eventPalette({ id: "ab", color: "#zzz" }, 1).name).toBe("Soft Purple");
  });
  it.each([
    ["9:05", "09:05"],
    ["12:00 AM", "00:00"],
    ["12:30 PM", "12:30"],
    ["3:00 PM", "15:00"],
    ["11:59 am", "11:59"],
  ])("to 24 h: %s → %s", (text, out) => {
    expect(to24h(text)).toBe(out);
  });
  it.each([
    ["00:10", "12:10 AM"],
    ["12:00", "12:00 PM"],
    ["15:05", "3:05 PM"],
    ["3:00 PM", "3:00 PM"],
    ["09:30", "9:30 AM"],
  ])("to 12 h: %s → %s", (text, out) => {
    expect(to12h(text)).toBe(out);
  });
  it("hour labels and clicked hours", () => {
    expect([0, 1, 11, 12, 13, 23].map(hourLabel)).toEqual(["", "1 AM", "11 AM", "12 PM", "1 PM", "11 PM"]);
    expect([0, 9, 12, 18].map(clickedHourTime)).toEqual(["12:00 AM", "9:00 AM", "12:00 PM", "6:00 PM"]);
  });
  it("dates are normalised for saving", () => {
    const today = new Date(2026, 2, 14);
    expect(normaliseDate("2026-04-01", today)).toBe("2026-04-01");
    expect(normaliseDate("April 2, 2026", today)).toBe("2026-04-02");
    expect(normaliseDate("", today)).toBe("2026-03-14");
    expect(normaliseDate("garbage", today)).toBe("2026-03-14");
  });
});
