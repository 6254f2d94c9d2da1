import { beforeEach, describe, expect, it } from "vitest";
import type { Lecture } from "../../lib/api";
import { parseTimestamp, shortDate } from "../../lib/dates";
import { storageKeys } from "../../lib/storage";
import { deletedText } from "../TrashPage";
import { libraryFirstList } from "./firstList";
import { lectureMarkdown, markdownFileName } from "./markdown";
import {
  addCandidates,
  dateGroupLabel,
  dateGroups,
  daysLeft,
  lectureFilterJson,
  lengthText,
  rangeBetween,
  shownLectures,
} from "./shown";

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
const lecture = (id: string, extra: Partial<Lecture> = {}): Lecture => ({
  id,
  title: id,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
  ...extra,
});

describe("times as the program stores them", () => {
  it.each([
    ["2026-03-14T10:20:30Z", Date.UTC(2026, 2, 14, 10, 20, 30)],
    ["2026-03-14T10:20:30.250+02:00", Date.UTC(2026, 2, 14, 8, 20, 30, 250)],
    // SQLite's own text is UTC, whatever the user's zone.
    ["2026-03-14 10:20:30", Date.UTC(2026, 2, 14, 10, 20, 30)],
    ["2026-03-14", null],
    ["14/03/2026 10:20", null],
    ["", null],
  ])("%s", (text, ms) => expect(parseTimestamp(text)).toBe(ms));

  // The cards' date is written out by hand; it must read as the en-US formatter writes it, in
  // the user's zone: near midnight the day (and at New Year the year) differs from UTC's.
  it.each(["UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham", "Pacific/Kiritimati", "America/St_Johns"])(
    "a card's date in %s",
    (zone) => {
      const saved = process.env.TZ;
      process.env.TZ = zone;
      try {
        const intl = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
        const texts = [
          "2026-01-01 00:30:00",
          "2025-12-31T23:45:00Z",
          "2026-03-08T06:59:59Z",
          "2026-03-08T07:00:00Z",
          "2026-11-01 05:30:00",
          "2024-02-29T12:00:00+14:00",
          "0999-05-01T00:00:00Z",
        ];
        for (let day = 0; day < 366; day += 7) texts.push(new Date(Date.UTC(2026, 0, 1 + day, day % 24, 17)).toISOString());
        for (const text of texts) expect([text, shortDate(text)]).toEqual([text, intl.format(parseTimestamp(text)!)]);
        expect(shortDate("2026-03-14 10:20:30")).toMatch(/^Mar 1[45], 2026$/);
        expect(shortDate("14/03/2026")).toBe("");
      } finally {
        process.env.TZ = saved;
      }
    },
  );
});

describe("date groups of the list view", () => {
  const now = new Date(2026, 2, 14, 0, 30).getTime(); // half past midnight, local time
  it.each([
    ["created a minute ago", at(2026, 3, 14, 0, 29), "Today"],
    ["created 40 minutes ago, before midnight", at(2026, 3, 13, 23, 50), "Yesterday"],
    ["two calendar days back", at(2026, 3, 12, 0, 10), "Previous 7 Days"],
    ["seven calendar days back", at(2026, 3, 7, 23, 59), "Previous 7 Days"],
    ["eight calendar days back", at(2026, 3, 6, 12), "March 2026"],
    ["last year", at(2025, 11, 30), "November 2025"],
  ])("%s", (_, updatedAt, label) => expect(dateGroupLabel({ createdAt: at(2025, 1, 1), updatedAt }, now)).toBe(label));

  it("falls back to createdAt, and reads an unreadable date as Earlier", () => {
    expect(dateGroupLabel({ createdAt: at(2026, 3, 14, 0, 1), updatedAt: "garbage" }, now)).toBe("Today");
    expect(dateGroupLabel({ createdAt: "", updatedAt: "garbage" }, now)).toBe("Earlier");
  });

  it("groups in the order the list is sorted (last update): an edited old lecture leads under Today", () => {
    const lectures = [
      { id: "old-edited", createdAt: at(2025, 12, 1), updatedAt: at(2026, 3, 14, 0, 20) },
      { id: "new", createdAt: at(2026, 3, 13, 9), updatedAt: at(2026, 3, 13, 9) },
      { id: "older", createdAt: at(2025, 12, 2), updatedAt: at(2025, 12, 2) },
    ] as Lecture[];
    const shown = shownLectures({ lectures, trash: [], view: "all", folderId: null, bookmarks: false, search: "" });
    expect(dateGroups(shown, now).map((g) => [g.label, g.lectures.map((l) => l.id)])).toEqual([
      ["Today", ["old-edited"]],
      ["Yesterday", ["new"]],
      ["December 2025", ["older"]],
    ]);
  });
});

describe("days since deletion", () => {
  const now = Date.UTC(2026, 2, 14, 12);
  const hours = (h: number) => now - h * 3_600_000;
  it.each([
    [hours(1), "today", 30],
    [hours(23), "today", 30],
    [hours(25), "1d ago", 29],
    [hours(49), "2d ago", 28],
    [hours(31 * 24), "31d ago", 0],
  ])("deleted at %d", (deletedAt, text, left) => {
    expect(deletedText(deletedAt, now)).toBe(text);
    expect(daysLeft(deletedAt, now)).toBe(left);
  });
});

describe("what the library shows", () => {
  it("sends the exact filterJson text of each view", () => {
    expect(lectureFilterJson("all", null)).toBe(
      '{"matchType":"All","conditions":[{"field":"isArchived","operator":"is_false","value":true}]}',
    );
    expect(lectureFilterJson("all", "f-1")).toBe(
      '{"matchType":"All","conditions":[{"field":"isArchived","operator":"is_false","value":true},{"field":"folderId","operator":"equals","value":"f-1"}]}',
    );
    expect(lectureFilterJson("archive", "f-1")).toBe(
      '{"matchType":"All","conditions":[{"field":"isArchived","operator":"is_true","value":true}]}',
    );
  });

  describe("the first list asked for as the window opens", () => {
    const kSignedIn = JSON.stringify({ uid: "u", email: "u@example.org" });
    beforeEach(() => localStorage.clear());
    it.each([
      ["the library", "/lectures", "", kSignedIn, null, true],
      ["with a trailing slash", "/lectures/", "", kSignedIn, null, true],
      ["bookmarks list all lectures too", "/lectures", "?view=bookmarks", kSignedIn, null, true],
      ["the archive asks its own", "/lectures", "?view=archive", kSignedIn, null, false],
      ["the trash asks its own", "/lectures", "?view=trash", kSignedIn, null, false],
      ["a folder in the address", "/lectures", "?folderId=f-1", kSignedIn, null, false],
      ["another page", "/", "", kSignedIn, null, false],
      ["a lecture's address", "/lectures/abc", "", kSignedIn, null, false],
      ["nobody signed in", "/lectures", "", null, null, false],
      ["an unreadable saved user", "/lectures", "", "{oops", null, false],
      ["storage setup pending", "/lectures", "", kSignedIn, "true", false],
    ])("%s", (_, path, search, user, setup, asks) => {
      if (user !== null) localStorage.setItem(storageKeys.authUser, user);
      if (setup !== null) localStorage.setItem(storageKeys.needsStorageSetup, setup);
      expect(libraryFirstList(path, search)).toEqual(asks ? { filterJson: lectureFilterJson("all", null) } : null);
    });
  });

  const list = [
    lecture("a", { updatedAt: "2026-03-01 10:00:00", folderId: "f" }),
    lecture("b", { updatedAt: "2026-03-03T10:00:00Z", isArchived: true }),
    lecture("c", { updatedAt: "2026-03-02T10:00:00Z", isFavorite: true, teacher: "Ada Lovelace" }),
    lecture("d", { updatedAt: "not a date", course: "Analysis" }),
    lecture("e", { updatedAt: "2026-03-02T10:00:00Z" }),
  ];
  it.each([
    ["all: newest update first, unreadable last, ties keep their order", { view: "all" as const }, ["c", "e", "a", "d"]],
    ["all in a folder", { view: "all" as const, folderId: "f" }, ["a"]],
    ["archive", { view: "archive" as const }, ["b"]],
    ["bookmarks", { view: "all" as const, bookmarks: true }, ["c"]],
    ["search by teacher, any case", { view: "all" as const, search: "  LOVELACE" }, ["c"]],
    ["search by course", { view: "all" as const, search: "analysis" }, ["d"]],
    ["trash shows the trash list", { view: "trash" as const }, ["t"]],
  ])("%s", (_, q, ids) => {
    const shown = shownLectures({
      lectures: list,
      trash: [lecture("t", { deletedAt: 1 })],
      folderId: null,
      bookmarks: false,
      search: "",
      ...q,
    });
    expect(shown.map((l) => l.id)).toEqual(ids);
  });

  it("a Shift range is every shown lecture between the two clicks, either way round", () => {
    const shown = ["1", "2", "3", "4", "5", "6"].map((id) => lecture(id));
    expect(rangeBetween(shown, "2", "5")).toEqual(["2", "3", "4", "5"]);
    expect(rangeBetween(shown, "5", "2")).toEqual(["2", "3", "4", "5"]);
    expect(rangeBetween(shown, "gone", "3")).toEqual(["3"]);
  });
});

describe("add dialog", () => {
  it("offers lectures outside the folder, live and unarchived, once per id and per (title, length), newest first", () => {
    const candidates = addCandidates(
      [
        lecture("in-folder", { folderId: "f" }),
        lecture("archived", { isArchived: true }),
        lecture("trashed", { deletedAt: 5 }),
        lecture("x1", { title: " Linear Maps ", durationMs: 60_000, createdAt: "2026-03-02T00:00:00Z" }),
        lecture("x2", { title: "linear maps", durationMs: 60_000, createdAt: "2026-03-05T00:00:00Z" }),
        lecture("x3", { title: "linear maps", durationMs: 120_000, createdAt: "2026-03-01T00:00:00Z" }),
        lecture("blank1", { title: "  ", durationMs: 0, createdAt: "2026-03-03T00:00:00Z" }),
        lecture("blank2", { title: "", durationMs: 0, createdAt: "2026-03-04T00:00:00Z", folderId: "other" }),
        lecture("x1", { title: "duplicate id" }),
      ],
      "f",
    );
    expect(candidates.map((l) => l.id)).toEqual(["blank2", "blank1", "x1", "x3"]);
  });

  it.each([
    [undefined, ""],
    [0, ""],
    [20_000, "1m"],
    [59 * 60_000, "59m"],
    [60 * 60_000, "1h 0m"],
    [125 * 60_000, "2h 5m"],
  ])("length of %s ms reads %j", (ms, text) => expect(lengthText(ms)).toBe(text));
});

describe("Markdown export", () => {
  it("writes the file of a lecture with notes, blank lines and all", () => {
    const text = lectureMarkdown(
      lecture("l", {
        title: "Fourier Series",
        createdAt: "2026-03-14T10:05:00Z",
        durationMs: 45 * 60_000,
        course: "Analysis II",
        teacher: "Dr. Noether",
        tags: ["math", "exam"],
      }),
      { notes: "My notes", summary: "A summary", transcript: "Hello class." },
    );
    expect(text).toBe(
      [
        "# Fourier Series",
        "",
        `- **Date**: ${new Date(Date.UTC(2026, 2, 14, 10, 5)).toLocaleString("en-US")}`,
        "- **Duration**: 45 min",
        "- **Subject / Course**: Analysis II",
        "- **Teacher / Speaker**: Dr. Noether",
        "- **Tags**: math, exam",
        "",
        "---",
        "",
        "## Notes & Summary",
        "My notes",
        "",
        "---",
        "",
        "## Transcript",
        "Hello class.",
        "",
      ].join("\n"),
    );
  });

  it("falls back to the summary, then to the placeholders", () => {
    const bare = lecture("l", { title: "", subject: "Physics" });
    const withSummary = lectureMarkdown(bare, { notes: "", summary: "Sum", transcript: "" });
    expect(withSummary).toContain("# Untitled Meeting\n");
    expect(withSummary).toContain("- **Subject / Course**: Physics\n- **Teacher / Speaker**: None\n- **Tags**: None\n");
    expect(withSummary).toContain("## Notes & Summary\nSum\n");
    expect(withSummary.endsWith("## Transcript\n*(No transcript recorded)*\n")).toBe(true);
    expect(lectureMarkdown(bare, { notes: "", summary: "", transcript: "" })).toContain(
      "## Notes & Summary\n*(No summary or notes generated)*\n",
    );
  });

  it.each([
    ["Fourier Series: Part 1!", "fourier_series_part_1_notes.md"],
    ["  Élan   vital — über  ", "élan_vital_über_notes.md"],
    ["a/b\\c?*", "abc_notes.md"],
    ["Q&A_2024-session", "qa_2024-session_notes.md"],
    ["!!!", "meeting_notes.md"],
    ["", "meeting_notes.md"],
  ])("file name of %j", (title, name) => expect(markdownFileName(title)).toBe(name));
});
