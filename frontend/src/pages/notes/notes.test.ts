import { describe, expect, it } from "vitest";
import type { Lecture } from "../../lib/api";
import {
  applyPatch,
  eventMatch,
  eventNoteTitle,
  findItem,
  inFolder,
  lectureToItem,
  mergeItems,
  noteToItem,
  type LocalCopies,
  type WorkspaceItem,
} from "./items";
import { countLine, dayHeading, dayHeadings, listedItems, rowLine } from "./list";
import { notesFirstQuestions } from "./firstQuestions";
import { noteMarkdown, shareActionItems, shareSummary } from "./noteText";
import { choosePanel, panelForMaterial, type Panel, type PanelQuery } from "./panels";
import { noteSummaryPrompt, structuredSummary, summaryRequest } from "./summary";
import { extractTimestamp, jumpSeconds, splitBracketedTimes } from "./timestamps";
import {
  estimatedMinutes,
  matchingLines,
  offsetLabel,
  polishPrompt,
  screenshotOffset,
  transcriptFileName,
  transcriptHeaderLine,
  transcriptLines,
  transcriptText,
} from "./transcript";

const kNow = Date.UTC(2026, 2, 14, 12, 0, 0);
const noLocal: LocalCopies = { draft: () => null, summary: () => null, transcript: () => null };

function item(id: string, updatedAt: number, extra: Partial<WorkspaceItem> = {}): WorkspaceItem {
  return { id, title: id, content: "", tags: [], folderId: null, isPinned: false, isMeeting: false, createdAt: updatedAt, updatedAt, ...extra };
}

describe("workspace items from notes and lectures", () => {
  it.each([
    ["a bare note", { id: 7 }, { id: "7", title: "", content: "", tags: [], folderId: null, isPinned: false, createdAt: kNow, updatedAt: kNow }],
    [
      "folder from the first folder tag",
      { id: "n", title: "T", tags: ["work", "folder:f2", "folder:f3"], createdAt: 5, updatedAt: 9, isPinned: true },
      { title: "T", tags: ["work", "folder:f2", "folder:f3"], folderId: "f2", isPinned: true, createdAt: 5, updatedAt: 9 },
    ],
    ["tags that are not a list", { id: "n", tags: "folder:f1" }, { tags: [], folderId: null }],
  ])("%s", (_, record, expected) => {
    expect(noteToItem(record, noLocal, kNow)).toMatchObject({ isMeeting: false, ...expected });
  });

  it("a note carries its local summary and transcript, absent otherwise", () => {
    const local: LocalCopies = { draft: () => "d", summary: (id) => (id === "a" ? "S" : null), transcript: () => "T" };
    expect(noteToItem({ id: "a" }, local, kNow)).toMatchObject({ summary: "S", transcript: "T", content: "" });
    expect(noteToItem({ id: "b" }, local, kNow)).not.toHaveProperty("summary");
  });

  const lecture = (extra: Partial<Lecture>): Lecture => ({ id: "L", title: "", createdAt: "", ...extra });
  it.each([
    [
      "untitled, no times, no course",
      lecture({}),
      { title: "Untitled Meeting", tags: ["meeting"], folderId: null, createdAt: kNow, updatedAt: kNow, content: "" },
    ],
    [
      "course label, folder, SQLite and RFC 3339 times",
      lecture({
        title: "Standup",
        courseLabel: "CS 101",
        folderId: "f1",
        createdAt: "2026-03-01 10:00:00",
        updatedAt: "2026-03-02T10:00:00.500+01:00",
        durationMs: 90_000,
        videoPath: "videos/L.webm",
      }),
      {
        title: "Standup",
        tags: ["meeting", "CS 101"],
        folderId: "f1",
        createdAt: Date.UTC(2026, 2, 1, 10),
        updatedAt: Date.UTC(2026, 2, 2, 9, 0, 0, 500),
        meetingDurationMs: 90_000,
        videoPath: "videos/L.webm",
      },
    ],
  ])("a meeting: %s", (_, record, expected) => {
    expect(lectureToItem(record, noLocal, kNow)).toMatchObject({ isMeeting: true, isPinned: false, ...expected });
  });

  it("a meeting's content is its local draft", () => {
    expect(lectureToItem(lecture({}), { ...noLocal, draft: () => "<p>draft</p>" }, kNow).content).toBe("<p>draft</p>");
  });
});

describe("joining the lists", () => {
  it.each([
    ["newest first", [item("a", 1), item("b", 3)], [item("m", 2)], ["b", "m", "a"]],
    ["equal times keep notes before meetings", [item("n", 5)], [item("m", 5)], ["n", "m"]],
    ["equal times keep their order", [item("x", 5), item("y", 5)], [], ["x", "y"]],
    ["a repeated id: the newer stays", [item("same", 1)], [item("same", 9, { isMeeting: true }), item("o", 4)], ["same", "o"]],
    ["entries without an id are dropped", [item("", 9)], [item("m", 1)], ["m"]],
  ])("%s", (_, notes, meetings, ids) => {
    expect(mergeItems(notes, meetings).map((i) => i.id)).toEqual(ids);
  });

  it("the repeated id kept is the one that sorts first", () => {
    expect(mergeItems([item("same", 1)], [item("same", 9, { isMeeting: true })])[0].isMeeting).toBe(true);
  });
});

describe("folders and the list", () => {
  it.each([
    [item("a", 1, { folderId: "f1" }), "f1", true],
    [item("a", 1, { tags: ["folder:f1"] }), "f1", true],
    [item("a", 1, { tags: ["FOLDER:AbC"] }), "abc", true],
    [item("a", 1, { tags: ["folder:f10"] }), "f1", false],
    [item("a", 1, { folderId: "F1" }), "f1", false],
  ])("%# in folder", (it_, folder, expected) => expect(inFolder(it_, folder)).toBe(expected));

  it("the trash view keeps only trashed items; folders and all notes drop them", () => {
    const items = [
      item("old", 1, { tags: ["folder:f1"] }),
      item("gone", 9, { tags: ["folder:f1", "system:trash"] }),
      item("new", 5, { folderId: "f2" }),
    ];
    expect(listedItems(items, "system:trash").map((i) => i.id)).toEqual(["gone"]);
    expect(listedItems(items, "f1").map((i) => i.id)).toEqual(["old"]);
    expect(listedItems(items, null).map((i) => i.id)).toEqual(["new", "old"]);
  });

  it.each([
    [0, 0, false, "0 notes · 0 folders"],
    [1, 1, false, "1 note · 1 folder"],
    [6, 3, false, "6 notes · 3 folders"],
    [1, 4, true, "1 note in this folder"],
    [0, 4, true, "0 notes in this folder"],
  ])("count line %i items, %i folders", (n, folders, active, text) => expect(countLine(n, folders, active)).toBe(text));

  it.each([
    [item("n", 1), "Note"],
    [item("m", 1, { isMeeting: true }), "Meeting"],
    [item("m", 1, { isMeeting: true, meetingDurationMs: 150_000 }), "3 min"],
  ])("row line %#", (i, text) => expect(rowLine(i)).toBe(text));

  it("selection by id, then without regard to letter case", () => {
    const items = [item("Abc", 1), item("abc", 2), item("XY", 3)];
    expect(findItem(items, "abc")?.updatedAt).toBe(2);
    expect(findItem(items, "xy")?.id).toBe("XY");
    expect(findItem(items, "zz")).toBeNull();
    expect(findItem(items, null)).toBeNull();
  });

  it("a patched folder replaces the folder tags; the update time is now", () => {
    const before = item("n", 1, { tags: ["work", "folder:a", "folder:b"], folderId: "a" });
    expect(applyPatch(before, { folderId: "c" }, 42)).toMatchObject({ folderId: "c", tags: ["work", "folder:c"], updatedAt: 42 });
    expect(applyPatch(before, { folderId: null }, 42)).toMatchObject({ folderId: null, tags: ["work"] });
    expect(applyPatch(before, { title: "T" }, 42)).toMatchObject({ title: "T", tags: before.tags, folderId: "a" });
  });

  it("calendar events: the note title and the match by contained title", () => {
    expect(eventNoteTitle("Standup")).toBe("Standup 📅");
    expect(eventNoteTitle("Standup 📅")).toBe("Standup 📅");
    const items = [item("a", 1, { title: "Notes" }), item("b", 1, { title: "Weekly STANDUP 📅" })];
    expect(eventMatch(items, "standup")?.id).toBe("b");
    expect(eventMatch(items, "Retro")).toBeNull();
  });
});

describe("day headings in local time", () => {
  const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
  it.each([
    ["the same day", local(2026, 3, 14, 0, 20), local(2026, 3, 14, 0, 1), "Today"],
    ["just before midnight", local(2026, 3, 14, 0, 20), local(2026, 3, 13, 23, 59), "Yesterday"],
    ["two days back", local(2026, 3, 14, 0, 20), local(2026, 3, 12, 23, 59), "Thu, Mar 12"],
    ["New Year's Eve seen on New Year's Day", local(2026, 1, 1, 0, 5), local(2025, 12, 31, 23, 30), "Yesterday"],
    ["the year before", local(2026, 1, 1, 0, 5), local(2025, 12, 30, 8), "Tue, Dec 30"],
  ])("%s", (_, now, at, heading) => expect(dayHeading(at, now)).toBe(heading));

  it("a heading only where the day changes", () => {
    const now = local(2026, 3, 14, 18);
    const rows = [local(2026, 3, 14, 9), local(2026, 3, 14, 8), local(2026, 3, 13, 22), local(2026, 3, 13, 1)].map((t, i) =>
      item(String(i), t),
    );
    expect(dayHeadings(rows, now)).toEqual(["Today", null, "Yesterday", null]);
  });
});

describe("the panel shown", () => {
  const q = (tab: string | null, cardId: string | null = null, quizId: string | null = null): PanelQuery => ({ tab, cardId, quizId });
  it.each<[string, PanelQuery, boolean, boolean, Panel | null, Panel]>([
    ["a meeting opens on Summary", q(null), false, true, null, "summary"],
    ["a note opens on Notes", q(null), false, false, null, "notes"],
    ["tab=transcript", q("transcript"), false, false, null, "transcript"],
    ["tab=study without material: the meeting's home", q("study"), false, true, null, "summary"],
    ["tab=study without material: the note's home", q("study"), false, false, null, "notes"],
    ["tab=quiz with material", q("quiz"), true, false, null, "study"],
    ["cardId with material, no tab", q(null, "c1"), true, true, null, "study"],
    ["quizId beats another tab", q("notes", null, "z"), true, true, null, "study"],
    ["an unknown tab keeps the current panel", q("bogus"), true, true, "chat", "chat"],
    ["no tab later keeps the current panel", q(null), false, true, "transcript", "transcript"],
  ])("%s", (_, query, material, meeting, current, panel) =>
    expect(choosePanel(query, material, meeting, current)).toBe(panel),
  );

  it.each<[PanelQuery, boolean, Panel, Panel]>([
    [q("study"), true, "summary", "study"],
    [q(null), false, "study", "notes"],
    [q(null), true, "chat", "chat"],
    [q("transcript"), false, "transcript", "transcript"],
  ])("material changes: %#", (query, material, current, panel) =>
    expect(panelForMaterial(query, material, false, current)).toBe(panel),
  );
});

describe("recording times", () => {
  it.each([
    ["[1:02:03]", 3723],
    ["12:34", 754],
    [" [0:05] ", 5],
    ["at 3:07 sharp", 187],
    ["no time", null],
    ["[7]", null],
  ])("jump to %s", (text, seconds) => expect(jumpSeconds(text)).toBe(seconds));

  it.each([
    ["[05:10] Send deck", "05:10", "Send deck"],
    ["Send deck [1:02:03] today", "1:02:03", "Send deck  today"],
    ["05:10 Send deck", "05:10", "Send deck"],
    ["Send deck at 05:10", null, "Send deck at 05:10"],
    ["12:345 not a time", null, "12:345 not a time"],
  ])("extract from %s", (text, timestamp, rest) => expect(extractTimestamp(text)).toEqual({ timestamp, text: rest }));

  it("splits text at its bracketed times", () => {
    expect(splitBracketedTimes("See [1:02:03] and [7:15].")).toEqual([
      { kind: "text", text: "See " },
      { kind: "time", time: "1:02:03" },
      { kind: "text", text: " and " },
      { kind: "time", time: "7:15" },
      { kind: "text", text: "." },
    ]);
    expect(splitBracketedTimes("[123:45] stays")).toEqual([{ kind: "text", text: "[123:45] stays" }]);
  });
});

describe("summaries", () => {
  it.each([
    ["{}", false],
    ['{"executive_summary": null, "key_takeaways": false, "crm_metadata": 0}', false],
    ['{"executive_summary": ""}', false],
    ['{"key_takeaways": []}', true],
    ['{"executive_summary": "Done"}', true],
    ['{"other": "x"}', false],
    ["[1, 2]", false],
    ["## Plain *Markdown*", false],
    ["null", false],
  ])("%s is structured: %s", (text, structured) => expect(structuredSummary(text) !== null).toBe(structured));

  it("the request and the note's prompt, line for line", () => {
    const request = summaryRequest("", "Line one\nLine two");
    const lines = request.split("\n");
    expect(lines.slice(0, 5)).toEqual(['Meeting Title: "Untitled Meeting"', "Meeting Text:", "Line one", "Line two", ""]);
    expect(lines).toContain("- [ ] [MM:SS] **<Task>** — @<Owner> (Due: <Deadline>))");
    expect(lines.at(-1)).toBe("(Decisions finalized and agreed milestones)");
    const prompt = noteSummaryPrompt("Plan", "x");
    expect(prompt.startsWith("You are an executive meeting assistant")).toBe(true);
    expect(prompt).toContain('incorporate their visual information into your summary.\n\nMeeting Title: "Plan"\n');
  });
});

describe("transcripts", () => {
  it.each([
    ["[Speaker 2]: Hello", ["Hello"]],
    ["[00:12] Hello", ["[00:12] Hello"]],
    ["[a] b]: c", ["c"]],
    ["[a]: b]: c", ["b]: c"]],
    ["  [Speaker 1]:   Hi  \n\n   \nNext", ["[Speaker 1]:   Hi", "Next"]],
    ["[Speaker 1]:\n[x]:   \nok", ["ok"]],
    ["", []],
  ])("lines of %j", (text, lines) => expect(transcriptLines(text)).toEqual(lines));

  it("copy and export join the lines by an empty line; search ignores case", () => {
    expect(transcriptText("[S]: One\ntwo\n\n")).toBe("One\n\ntwo");
    expect(matchingLines(["Alpha beta", "GAMMA", "delta"], "a B")).toEqual(["Alpha beta"]);
    expect(matchingLines(["x"], "")).toEqual(["x"]);
  });

  const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" \n ");
  it.each([
    [0, "No recording transcript attached"],
    [139, "139 words • ~1 min duration"],
    [350, "350 words • ~3 min duration"],
    [70, "70 words • ~1 min duration"],
  ])("%i words", (n, line) => expect(transcriptHeaderLine(n ? words(n) : "  \n")).toBe(line));

  it("an estimate is never below a minute", () => expect(estimatedMinutes(0)).toBe(1));

  it.each([
    ["Q3 / Plan", "Q3___Plan_transcript.txt"],
    ["", "meeting_transcript.txt"],
    ["Café 🚀 Sync!", "Caf____Sync__transcript.txt"],
    ["a.b-c", "a_b_c_transcript.txt"],
  ])("file name of %j", (title, name) => expect(transcriptFileName(title)).toBe(name));

  it("the polish request carries the raw transcript", () => {
    const prompt = polishPrompt("[S]: raw\nline");
    expect(prompt.split("\n").slice(-5)).toEqual(["Raw Transcript:", "[S]: raw", "line", "", "Return only the polished transcript text:"]);
  });

  it.each([
    [1_000_000 + 65_400, 1_000_000, "1:05"],
    [999_000, 1_000_000, "0:00"],
    [1_000_000 + 3_725_000, 1_000_000, "62:05"],
  ])("screenshot at %i", (capturedAt, createdAt, label) =>
    expect(offsetLabel(screenshotOffset(capturedAt, createdAt))).toBe(label),
  );
});

describe("note texts", () => {
  it.each([
    ["Plan", "<p>One</p><p>Two <strong>bold</strong></p><ul><li><p>x</p></li></ul>", "# Plan\n\nOne\nTwo bold\nx\n"],
    ["", "", "# Untitled Note\n\n"],
    ["T", "<h1>Head</h1><p>a<br>b</p>", "# T\n\nHeadab\n"],
  ])("Markdown copy of %j", (title, content, text) => expect(noteMarkdown(title, content)).toBe(text));

  it("the share dialog's action items from the content and the summary", () => {
    const content = '<ul data-type="taskList"><li><p>[ ] Write memo</p></li></ul><p>- [ ]   Call Ann</p><p>not [ ] a task</p>';
    const summary = "## Actions\n* [ ] [05:10] **Send deck** — @Bo\n- [x] done already\n  [ ] indented";
    expect(shareActionItems(content, summary)).toEqual([
      { task: "Write memo" },
      { task: "Call Ann" },
      { task: "[05:10] **Send deck** — @Bo" },
      { task: "indented" },
    ]);
    expect(shareSummary("", `<p>${"x".repeat(1200)}</p>`)).toHaveLength(1000);
    expect(shareSummary("", "<p>a</p><p>b</p>")).toBe(" a  b ");
    expect(shareSummary("S", "<p>a</p>")).toBe("S");
  });
});

describe("the questions asked as the window opens on the notes workspace", () => {
  const user = JSON.stringify({ uid: "u", email: "a@example.org" });
  it.each([
    ["signed out", "/notes", "", {}, []],
    ["the list", "/notes", "?folderId=f1", { lumora_auth_user: user }, ["get_workspace_notes", "folders_list", "lectures_list"]],
    ["an item's transcript", "/notes/", "?noteId=m1&tab=transcript", { lumora_auth_user: user }, ["get_workspace_notes", "folders_list", "lectures_list", "transcript_get m1"]],
    ["an item with a kept transcript", "/notes", "?noteId=m1", { lumora_auth_user: user, transcript_m1: "x" }, ["get_workspace_notes", "folders_list", "lectures_list"]],
    ["storage setup pending", "/notes", "", { lumora_auth_user: user, needs_storage_setup: "true" }, []],
    ["another page", "/lectures", "?noteId=m1", { lumora_auth_user: user }, []],
  ])("%s", (_, path, search, stored, asked) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    expect(
      notesFirstQuestions(path, search).map(([cmd, args]) => (args.lectureId ? `${cmd} ${args.lectureId}` : cmd)),
    ).toEqual(asked);
  });
});
