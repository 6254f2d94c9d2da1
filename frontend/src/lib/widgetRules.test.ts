import { describe, expect, it } from "vitest";
import { eventStartingNow, folderForRecording } from "./autoRecord";
import { findRecentlyConcludedMeeting, parseTwelveHour, twelveHour, type CalendarEvent } from "./calendar";
import { contextPrompt, localAnswer, studyDataBlock, contentBlock, toolbarPosition } from "./commandCenter";
import { companionSearch, followUpDraft, focusBlockFor, hoverLabel, nextMeeting } from "./companion";
import { iconOf, readDrop, rowAccepts } from "./folderDrops";
import { destinationOf, navigateIndex, semanticAnswerText, snippetParts } from "./searchPalette";
import { issueTitleAndBody, webhookMessage } from "../stores/feedback";
import type { GlobalTask } from "./tasks";

describe("palette keyboard selection", () => {
  it.each([
    ["down from the last wraps to the first", 2, 3, "down", 0],
    ["up with no selection goes to the last", -1, 3, "up", 2],
    ["up from the first wraps to the last", 0, 3, "up", 2],
    ["down moves one", 0, 3, "down", 1],
    ["before any answer, down selects 0", -1, null, "down", 0],
    ["before any answer, down stays 0", 0, null, "down", 0],
    ["before any answer, up selects 0", -1, null, "up", 0],
    ["an answer without hits changes nothing", -1, 0, "down", -1],
  ] as const)("%s", (_, current, count, direction, expected) => {
    expect(navigateIndex(current, count, direction)).toBe(expected);
  });
});

describe("where a hit opens", () => {
  it.each([
    [{ entityType: "command", entityId: "cmd_theme" }, { route: "/settings?tab=appearance" }],
    [{ entityType: "command", entityId: "cmd_record" }, { route: "/copilot" }],
    [{ entityType: "command", entityId: "cmd_gen_quiz" }, { route: "/ai" }],
    [{ entityType: "command", entityId: "cmd_unknown" }, { route: "/notes" }],
    [{ entityType: "command", entityId: "cmd_bug" }, { feedback: "bug" }],
    [{ entityType: "command", entityId: "cmd_suggestion" }, { feedback: "suggestion" }],
    [{ entityType: "command", entityId: "cmd_feedback" }, { feedback: "general" }],
    [{ entityType: "collection", entityId: "c 1" }, { route: "/notes?folderId=c%201" }],
    [{ entityType: "action_item", entityId: "a1" }, { route: "/tasks?taskId=a1" }],
    [{ entityType: "task", entityId: "a1", title: "Q&A prep" }, { route: "/tasks?taskId=a1&q=Q%26A%20prep" }],
    [{ entityType: "message", entityId: "m" }, { route: "/ai" }],
    [{ entityType: "note", entityId: "", parentLectureId: "L1" }, { route: "/notes?noteId=L1&tab=notes" }],
    [{ entityType: "note", entityId: "" }, { route: "/notes" }],
    [{ entityType: "flashcard", entityId: "f1", parentLectureId: "L1" }, { route: "/notes?noteId=L1&tab=study&cardId=f1" }],
    [{ entityType: "quiz", entityId: "q1" }, { route: "/notes?noteId=q1&tab=study&quizId=q1" }],
    [{ entityType: "artifact", entityId: "x", parentLectureId: "L/2" }, { route: "/notes?noteId=L%2F2&tab=summary" }],
    [{ entityType: "timeline", entityId: "", parentLectureId: "L3" }, { route: "/notes?noteId=L3" }],
    [{ entityType: "timeline", entityId: "" }, { route: "/notes" }],
  ])("%j", (hit, expected) => {
    expect(destinationOf(hit)).toEqual(expected);
  });
});

describe("snippets", () => {
  it.each([
    ["a <b>b</b> c <b>d</b>", [["a ", false], ["b", true], [" c ", false], ["d", true]]],
    ["open <b>tag never closed", [["open <b>tag never closed", false]]],
    ["<i>x</i> and <script>y</script>", [["<i>x</i> and <script>y</script>", false]]],
    ["<b></b>", [["", true]]],
  ])("%j", (text, parts) => {
    expect(snippetParts(text).map((p) => [p.text, p.marked])).toEqual(parts);
  });

  it("an answer naming a lecture links to it; timestamp defaults to 0", () => {
    expect(semanticAnswerText({ answer: "x", lecture_id: "L1" })).toBe("**Found match!**\n\nx\n\n[Open Lecture](#/lectures/L1?t=0)");
    expect(semanticAnswerText({ answer: "plain" })).toBe("plain");
  });
});

describe("feedback texts", () => {
  const form = { category: "suggestion" as const, rating: "good" as const, email: "", includeDiagnostics: false };
  const d = { appVersion: "1.0.0", platform: "Linux", screenResolution: "1x1", timezone: "UTC", currentPath: "/", timestamp: "t" };
  it("never halves an emoji in the embed or issue title", () => {
    const message = `${"a".repeat(99)}😀tail`;
    expect(webhookMessage({ ...form, message }, d).embeds[0].title).toBe(`[SUGGESTION] ${"a".repeat(99)}😀...`);
    expect(issueTitleAndBody({ ...form, message: `${"b".repeat(69)}😀x` }, d).title).toBe(`[Feature] ${"b".repeat(69)}😀`);
  });
  it("the '...' counts the untrimmed message", () => {
    expect(webhookMessage({ ...form, message: ` ${"a".repeat(100)}` }, d).embeds[0].title).toBe(`[SUGGESTION] ${"a".repeat(100)}...`);
  });
});

describe("command center prompt", () => {
  it.each([
    ["title, course and time", { type: "lecture", title: "Graphs", course: "CS", timestamp: "12:04" }, "Q\n\n[Context: LECTURE - Graphs (CS) at 12:04]"],
    ["no title: no context line, even with a course", { type: "home", course: "CS" }, "Q"],
    ["selection, code and formula", { type: "note", selectedText: "sel", codeSnippet: "x=1", formulaSnippet: "E=mc^2" }, 'Q\n[Selected Text: "sel"]\n[Code Snippet:\n```\nx=1\n```]\n[Formula: E=mc^2]'],
  ])("%s", (_, context, expected) => {
    expect(contextPrompt("Q", context)).toBe(expected);
  });

  it("lists at most 8 cards and 8 lectures with their totals", () => {
    const cards = Array.from({ length: 9 }, (_, i) => (i % 2 ? { front: `f${i}`, back: `b${i}` } : { question: `q${i}`, answer: `a${i}` }));
    const lectures = Array.from({ length: 9 }, (_, i) => ({ title: i === 0 ? "" : `L${i}`, courseLabel: i === 1 ? "Math" : null }));
    const block = studyDataBlock({ cards, lectures, summary: { totalLectures: 40 } });
    expect(block).toContain("- Due Review Flashcards (9 cards total):\n  1. Q: \"q0\" | A: \"a0\"\n  2. Q: \"f1\" | A: \"b1\"");
    expect(block).not.toContain("9. Q:");
    expect(block).toContain('  1. "Untitled" (General)\n  2. "L1" (Math)');
    expect(block).not.toContain("  9. ");
    expect(block).toContain("- Total Lectures: 40, Today Activity: 0");
    expect(studyDataBlock({ cards: [], lectures: [], summary: null })).toContain("- Due Review Flashcards: 0 cards due right now.");
  });

  it("cuts context content to 1,500 characters", () => {
    expect(contentBlock("Active Note Content", "x".repeat(1501))).toBe(`[Active Note Content:\n${"x".repeat(1500)}\n]`);
  });

  it.each([
    ["due with cards", "what is due", "Study Insight", 2, "### 🎯 Today's Revision Queue (2 Due Cards)"],
    ["revision without cards", "my revision plan", "Study Insight", 0, "### 🎯 Today's Revision Queue\n\nAll your flashcards are currently up to date! 🎉"],
    ["action name with due", "hello", "Show Due Cards", 0, "### 🎯 Today's Revision Queue"],
    ["anything else", "Explain graphs", "Explain Selection", 2, "### 📚 Study Guide: Explain Selection"],
  ])("local answer: %s", (_, request, action, cardCount, heading) => {
    const cards = Array.from({ length: cardCount }, (_, i) => ({ question: `q${i}`, answer: `a${i}` }));
    const text = localAnswer(request, action, { type: "home" }, { cards, lectures: [{ title: "x" }], summary: null });
    expect(text.startsWith(heading)).toBe(true);
    if (heading.includes("Study Guide")) expect(text).toContain("**Active Context:** General Workspace");
  });

  it.each([
    ["centre 50 px from the left edge", { left: 40, width: 20, top: 300 }, 1280, { x: 10, y: 252 }],
    ["near the right edge", { left: 1200, width: 60, top: 30 }, 1280, { x: 980, y: 10 }],
    ["in the middle", { left: 500, width: 100, top: 200 }, 1280, { x: 430, y: 152 }],
  ])("toolbar place: %s", (_, rect, width, expected) => {
    expect(toolbarPosition(rect, width)).toEqual(expected);
  });
});

describe("times and meetings", () => {
  it.each([
    [new Date(2026, 0, 1, 0, 5), "12:05 AM"],
    [new Date(2026, 0, 1, 12, 0), "12:00 PM"],
    [new Date(2026, 0, 1, 23, 59), "11:59 PM"],
  ])("%s as 12-hour", (date, text) => {
    expect(twelveHour(date)).toBe(text);
    expect(parseTwelveHour(text)).toEqual([date.getHours(), date.getMinutes()]);
  });

  const event = (id: string, startTime: string, endTime?: string, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
    id, title: id, dateStr: "2026-07-25", startTime, endTime, type: "google", ...extra,
  });
  const at = (h: number, m: number, s = 0) => new Date(2026, 6, 25, h, m, s).getTime();

  it("a meeting that ended 0 to 30 minutes ago counts as concluded, unless ticked off", () => {
    const now = new Date(at(11, 0));
    expect(findRecentlyConcludedMeeting([event("done", "9:00 AM", "10:00 AM", { isCompleted: true }), event("m", "10:00 AM", "10:40 AM")], 30, now)).toMatchObject({ event: { id: "m" }, minutesSinceEnd: 20 });
    expect(findRecentlyConcludedMeeting([event("old", "9:00 AM", "10:29 AM")], 30, now)).toBeNull();
  });

  it.each([
    ["starting now", at(10, 0), "a"],
    ["started 89 s ago", at(10, 1, 29), "a"],
    ["started 90 s ago: outside", at(10, 1, 30), null],
    ["starts in a second: not yet", at(9, 59, 59), null],
  ])("recording start window: %s", (_, now, expected) => {
    expect(eventStartingNow([event("a", "10:00 AM")], now)?.id ?? null).toBe(expected);
  });

  it("files a recording under the mapped folder of an event within 15 minutes", () => {
    const events = [event("unmapped", "10:00 AM"), event("mapped", "10:10 AM"), event("far", "11:00 AM")];
    expect(folderForRecording(events, { mapped: "f1", far: "f2" }, at(10, 0))).toMatchObject({ event: { id: "mapped" }, folderId: "f1" });
    expect(folderForRecording(events, { far: "f2" }, at(10, 0))).toBeNull();
  });

  it("the next meeting is the earliest upcoming one, not ticked off", () => {
    const events = [event("later", "3:00 PM"), event("done", "1:00 PM", undefined, { isCompleted: true }), event("soon", "2:00 PM"), event("past", "9:00 AM")];
    expect(nextMeeting(events, at(12, 0))?.id).toBe("soon");
  });
});

describe("companion texts", () => {
  const task = (id: string, extra: Partial<GlobalTask> = {}): GlobalTask => ({ id, task: id, priority: "medium", category: "general", status: "todo", createdAt: 0, ...extra });

  it.each([
    [{ imminent: { event: { title: "Standup" }, minutesUntilStart: 0, isOngoing: true } }, "Meeting now: Standup"],
    [{ imminent: { event: { title: "Standup" }, minutesUntilStart: 4, isOngoing: false } }, "In 4m: Standup"],
    [{ isRunning: true, timeLeft: 605 }, "Focusing: 10:05"],
    [{ openTaskCount: 1 }, "Nova • 1 task due"],
    [{ openTaskCount: 3 }, "Nova • 3 tasks due"],
    [{}, "Nova Copilot"],
  ])("hover label %#", (input, label) => {
    expect(hoverLabel({ name: "Nova", imminent: null, isRunning: false, timeLeft: 0, openTaskCount: 0, ...(input as object) } as never)).toBe(label);
  });

  it("search: tasks first, then notes with a snippet around a content match", () => {
    const content = `${"x".repeat(60)}the QUANTUM bit${"y".repeat(200)}`;
    const hits = companionSearch(" quantum ", [task("Read quantum paper", { lectureTitle: "Physics" }), task("Other")], [
      { id: "L1", title: "Quantum Intro", description: "d".repeat(120) },
      { id: "L2", title: "Misc", content },
      { id: "L3", title: "Empty quantum" },
    ]);
    expect(hits.map((h) => [h.type, h.title])).toEqual([
      ["task", "Read quantum paper"],
      ["note", "Quantum Intro"],
      ["note", "Misc"],
      ["note", "Empty quantum"],
    ]);
    expect(hits[0].snippet).toBe('Action item from "Physics"');
    expect(hits[1].snippet).toBe(`${"d".repeat(100)}...`);
    expect(hits[2].snippet).toBe(`...${content.slice(64 - 40, 64 + 100)}...`);
    expect(hits[3].snippet).toBe("Discussion and meeting notes");
  });

  it("follow-up draft lists the first 3 tasks of the meeting's lecture or open, else two defaults", () => {
    const meeting: CalendarEvent = { id: "e", title: "Sync", dateStr: "2026-07-25", type: "google", lectureId: "L1" };
    const draft = followUpDraft(meeting, [task("a", { status: "done", lectureId: "L1" }), task("b"), task("c", { status: "done" }), task("d"), task("e")]);
    expect(draft).toContain('Thank you for our meeting "Sync". Here is a concise summary and next steps:');
    expect(draft).toContain("Action Items:\n- [ ] a\n- [ ] b\n- [ ] d\n\nPlease");
    expect(followUpDraft({ ...meeting, lectureId: undefined }, [])).toContain("- [ ] Finalize notes and deliverables from meeting\n- [ ] Follow up on agreed timeline");
  });

  it("books a 30-minute focus block 15 minutes from now", () => {
    const now = new Date(2026, 6, 25, 9, 50).getTime();
    expect(focusBlockFor(task("Write slides", { lectureTitle: "Kickoff", lectureId: "L1" }), now)).toMatchObject({
      title: "Focus: Write slides",
      description: 'Dedicated focus block for action item from "Kickoff"',
      dateStr: "2026-07-25",
      startTime: "10:05 AM",
      endTime: "10:35 AM",
      timeRange: "10:05 AM – 10:35 AM",
      monthStr: "Jul",
      dayOfWeek: "Sat",
      type: "lumora",
      color: "#6366f1",
      lectureId: "L1",
    });
  });
});

describe("folder drops", () => {
  const from = (data: Record<string, string>) => (type: string) => data[type] ?? "";
  it.each([
    ["folder type", { "application/x-folder-id": "f1", "text/plain": "folder:f1" }, { kind: "folder", id: "f1" }],
    ["folder as text", { "text/plain": "folder:f2" }, { kind: "folder", id: "f2" }],
    ["lectures as type", { "application/x-lecture-ids": '["a","b"]' }, { kind: "lectures", ids: ["a", "b"] }],
    ["lectures as text", { "text/plain": 'lectures:["c"]' }, { kind: "lectures", ids: ["c"] }],
    ["an event", { "application/x-calendar-event": '{"title":"Standup"}' }, { kind: "event", event: { title: "Standup" } }],
    ["other text", { "text/plain": "hello" }, null],
    ["broken lecture list", { "text/plain": "lectures:[1," }, null],
  ])("%s", (_, data, expected) => {
    expect(readDrop(from(data))).toEqual(expected);
  });

  it.each([
    [["application/x-folder-id", "text/plain"], 0, true],
    [["application/x-folder-id", "text/plain"], 1, false],
    [["text/plain"], 1, true],
    [["application/x-calendar-event"], 1, true],
    [["Files"], 0, false],
  ])("row at depth %#", (types, depth, accepted) => {
    expect(rowAccepts(types, depth)).toBe(accepted);
  });

  it("an icon keeps its first 2 code units (which can halve an emoji)", () => {
    expect(iconOf("📁📂📃")).toBe("📁");
    expect(iconOf("ab😀")).toBe("ab");
    expect(iconOf("a😀").length).toBe(2);
  });
});
