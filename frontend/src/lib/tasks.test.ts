import { describe, expect, it } from "vitest";
import {
  backendTasks,
  noteTasks,
  openTasksInOrder,
  readCheckLine,
  setMarkOnEveryLine,
  setMarkOnFirstItem,
  splitTimestamp,
  type GlobalTask,
} from "./tasks";

describe("note task lines", () => {
  it.each([
    ["[ ] Send slides", { done: false, text: "Send slides" }],
    ["  - [ ] indented", { done: false, text: "indented" }],
    ["[x] Book room", { done: true, text: "Book room" }],
    ["- [x] Book room", { done: true, text: "Book room" }],
    ["[X] capital is not a mark", null],
    ["* [ ] other bullet", null],
    ["plain line", null],
  ])("%j", (line, expected) => {
    expect(readCheckLine(line)).toEqual(expected);
  });

  it.each([
    ["Send slides [12:04]", { text: "Send slides", timestamp: "12:04" }],
    ["[1:02:03] Call Ada back", { text: "Call Ada back", timestamp: "1:02:03" }],
    ["Budget [2026] review", { text: "Budget [2026] review" }],
  ])("time stamp of %j", (text, expected) => {
    expect(splitTimestamp(text)).toEqual(expected);
  });

  it("reads every typed check-box line of every note, tags as line breaks", () => {
    const notes = [
      { id: "n1", title: "Standup", content: "<p>[x] Send slides [12:04]</p><p>intro</p><ul><li>- [ ] Book room</li></ul>", updatedAt: 5000 },
      { id: 7, title: "", content: "[ ] numeric id\nnot a task", updatedAt: null },
      { id: "n3", content: '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>editor item</p></li></ul>' },
    ];
    const tasks = noteTasks(notes, 9000);
    expect(tasks.map((t) => [t.id, t.task, t.status, t.timestamp, t.lectureTitle, t.createdAt])).toEqual([
      ["note_task_n1_1", "Send slides", "done", "12:04", "Standup", 5000],
      ["note_task_n1_6", "Book room", "todo", undefined, "Standup", 5000],
      ["note_task_7_0", "numeric id", "todo", undefined, "Workspace Note", 9000],
    ]);
    expect(tasks[0]).toMatchObject({ lectureId: "n1", owner: "Me", priority: "medium", category: "general" });
  });
});

describe("program action items", () => {
  it("reads both spellings, lowers priority and category, and dates item i i seconds back", () => {
    const [a, b] = backendTasks(
      [
        { id: "a1", lectureId: "L1", task: "Email deck [03:15]", priority: "HIGH", category: "Follow-Up", status: "done" },
        { lecture_id: "L2", task: "Draft plan [01:00]", timestamp_str: "00:42", raw_quote: "we should", due_date: "Fri", due_date_iso: "2026-07-31", status: "open" },
      ],
      100_000,
    );
    expect(a).toMatchObject({ id: "a1", task: "Email deck", timestamp: "03:15", priority: "high", category: "follow-up", status: "done", lectureTitle: "Meeting Note", owner: "Me", createdAt: 100_000 });
    expect(b).toMatchObject({ id: "backend_item_L2_1", task: "Draft plan", timestamp: "00:42", rawQuote: "we should", dueDate: "Fri", dueDateIso: "2026-07-31", priority: "medium", status: "todo", createdAt: 99_000 });
  });
});

describe("open tasks order", () => {
  it("ranks urgent, high, medium (and unknown), low; newest first within a rank; drops done", () => {
    const task = (id: string, priority: string, createdAt: number, status: "todo" | "done" = "todo"): GlobalTask => ({
      id, task: id, priority, category: "general", status, createdAt,
    });
    const ordered = openTasksInOrder([
      task("low", "low", 9), task("high-old", "high", 1), task("odd", "someday", 3), task("urgent", "urgent", 0),
      task("high-new", "high", 2), task("done", "urgent", 99, "done"), task("medium", "medium", 4),
    ]);
    expect(ordered.map((t) => t.id)).toEqual(["urgent", "high-new", "high-old", "medium", "odd", "low"]);
  });
});

describe("writing a tick back into a note", () => {
  const content = "<p>[ ] Send slides</p><p>[ ] Send slides again</p><p>[ ] Other</p>\n[ ] Send slides";
  it("the companion marks every line that contains the text, and only those", () => {
    expect(setMarkOnEveryLine(content, "Send slides", true)).toBe(
      "<p>[x] Send slides</p><p>[x] Send slides again</p><p>[ ] Other</p>\n[x] Send slides",
    );
    expect(setMarkOnEveryLine("<p>[x] a</p><p>[x] b</p>", "a", false)).toBe("<p>[ ] a</p><p>[x] b</p>");
  });
  it("the tasks page marks only the first item with that text", () => {
    expect(setMarkOnFirstItem(content, "Send slides", true)).toBe(
      "<p>[x] Send slides</p><p>[ ] Send slides again</p><p>[ ] Other</p>\n[ ] Send slides",
    );
    expect(setMarkOnFirstItem("- [x] Book room ASAP", "Book room ASAP", false)).toBe("- [ ] Book room ASAP");
    expect(setMarkOnFirstItem(content, "Missing", true)).toBe(content);
  });
  it("markup in a task text is matched as text", () => {
    expect(setMarkOnEveryLine("<p>[ ] a &lt;b&gt;</p>", "a &lt;b&gt;", true)).toBe("<p>[x] a &lt;b&gt;</p>");
  });
});
