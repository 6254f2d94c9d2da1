import { describe, expect, it } from "vitest";
import {
  base64Bytes,
  cleanPdfText,
  defaultPdfName,
  durationText,
  joinPdfPath,
  pdfFileName,
  readMarkdownSummary,
  readNoteBlocks,
} from "./pdfText";
import {
  baseFileName,
  htmlPage,
  mailtoAddress,
  markdownBlocks,
  markdownToHtml,
  shareJson,
  shareMarkdown,
  type ShareSource,
} from "./shareDocument";

describe("PDF text cleaning", () => {
  const cases: [string, string, string][] = [
    ["1F300 block", "a\u{1F300}b", "ab"],
    ["1F9FF end", "a\u{1F9FF}b", "ab"],
    ["2600 block", "sun \u2600 here", "sun here"],
    ["2700 block", "\u2714 done", "done"],
    ["emoticons", "hi \u{1F600}", "hi"],
    ["transport", "\u{1F680}go", "go"],
    ["flags", "\u{1F1E9}\u{1F1EA} de", "de"],
    ["2300 block", "\u231A time", "time"],
    ["star 2B50", "\u2B50star", "star"],
    ["variation selector and joiner", "a\uFE0F\u200Db", "ab"],
    ["curly single quotes", "\u2018it\u2019s\u2019", "'it's'"],
    ["curly double quotes", "\u201Cq\u201D", '"q"'],
    ["en and em dashes", "a\u2013b\u2014c", "a-b-c"],
    ["ellipsis", "wait\u2026", "wait..."],
    ["no-break space", "a\u00A0b", "a b"],
    ["other non-ASCII becomes a space", "caf\u00E9 \u4E2D", "caf"],
    ["runs of blanks collapse, line breaks stay", "a  \t b\n  c", "a b\n c"],
    ["only emoji", "\u{1F4CB}\u{1F680}", ""],
    ["plain ASCII kept as it is", "[00:01] Ada: \"a\" ~ {b} 100% <ok>", "[00:01] Ada: \"a\" ~ {b} 100% <ok>"],
    ["blanks at either end trimmed", "  plain text ", "plain text"],
    ["a double blank inside", "plain  text", "plain text"],
    ["a lone tab", "plain\ttext", "plain text"],
    ["a line break alone", "\n", ""],
    ["blank", "", ""],
  ];
  it.each(cases)("%s", (_name, input, output) => expect(cleanPdfText(input)).toBe(output));
});

describe("base64 to bytes", () => {
  const cases: [string, string, number[]][] = [
    ["empty", "", []],
    ["one byte, padded", "/w==", [255]],
    ["two bytes, padded", "AAE=", [0, 1]],
    ["three bytes", "iVBO", [0x89, 0x50, 0x4e]],
    ["high and low bytes", "gP8AAX8=", [0x80, 0xff, 0x00, 0x01, 0x7f]],
  ];
  it.each(cases)("%s", (_name, text, bytes) => expect(Array.from(base64Bytes(text))).toEqual(bytes));

  it("the same bytes without the built-in decoder", () => {
    const typed = Uint8Array as unknown as { fromBase64?: unknown };
    const saved = Object.getOwnPropertyDescriptor(Uint8Array, "fromBase64");
    if (saved) delete typed.fromBase64;
    try {
      expect(Array.from(base64Bytes("gP8AAX8="))).toEqual([0x80, 0xff, 0x00, 0x01, 0x7f]);
    } finally {
      if (saved) Object.defineProperty(Uint8Array, "fromBase64", saved);
    }
  });

  it("refuses text that is not base64", () => expect(() => base64Bytes("not base64!")).toThrow());
});

describe("PDF file names and paths", () => {
  const names: [string, string, string][] = [
    ["", "Q3: Plan/2", "Q3_ Plan_2.pdf"],
    ["", "", "Meeting_Notes.pdf"],
    ["  report.pdf ", "x", "report.pdf"],
    ["a|b<c>*?", "x", "a_b_c___.pdf"],
    ["Notes.PDF", "x", "Notes.PDF"],
  ];
  it.each(names)("field %j, title %j -> %j", (field, title, name) => expect(pdfFileName(field, title)).toBe(name));

  it("the field's default", () => {
    expect(defaultPdfName('  a\\b%"c ')).toBe('a_b__c');
    expect(defaultPdfName("")).toBe("Meeting_Notes");
  });

  const joins: [string, string][] = [
    ["/home/ada/Downloads", "/home/ada/Downloads/n.pdf"],
    ["/home/ada/Downloads//", "/home/ada/Downloads/n.pdf"],
    ["C:\\Users\\ada\\", "C:\\Users\\ada\\n.pdf"],
    ["/mixed\\", "/mixed/n.pdf"],
  ];
  it.each(joins)("%j joins to %j", (folder, path) => expect(joinPdfPath(folder, "n.pdf")).toBe(path));

  const durations: [number | undefined, string | null][] = [
    [undefined, null],
    [0, null],
    [59_999, "0m 59s"],
    [3_723_000, "1h 2m 3s"],
    [10_800_000, "3h 0m 0s"],
  ];
  it.each(durations)("duration %j -> %j", (ms, text) => expect(durationText(ms)).toBe(text));
});

describe("Markdown summary reader", () => {
  it("reads headings by level, check boxes, bullets, joined paragraphs and dividers", () => {
    const md = [
      "# **Overview**",
      "## Decisions",
      "### Detail",
      "#### Deeper",
      "",
      "First line of a",
      "paragraph **bold**",
      "- [ ] open task",
      "- [x] done task",
      "- bullet",
      "* star bullet",
      "---",
      "***",
      "after",
      "# next",
    ].join("\n");
    expect(readMarkdownSummary(md)).toEqual([
      { kind: "heading", level: 1, text: "Overview" },
      { kind: "heading", level: 2, text: "Decisions" },
      { kind: "heading", level: 3, text: "Detail" },
      { kind: "heading", level: 3, text: "Deeper" },
      { kind: "paragraph", text: "First line of a paragraph bold" },
      { kind: "check", checked: false, text: "open task" },
      { kind: "check", checked: true, text: "done task" },
      { kind: "bullet", text: "bullet" },
      { kind: "bullet", text: "star bullet" },
      { kind: "divider" },
      { kind: "divider" },
      { kind: "paragraph", text: "after" },
      { kind: "heading", level: 1, text: "next" },
    ]);
  });

  it("ends a paragraph at a divider or a blank line", () => {
    expect(readMarkdownSummary("a\nb\n---\nc\n\nd")).toEqual([
      { kind: "paragraph", text: "a b" },
      { kind: "divider" },
      { kind: "paragraph", text: "c" },
      { kind: "paragraph", text: "d" },
    ]);
  });
});

describe("notes reader", () => {
  it("reads headings, nested task items and list items, skipping paragraphs inside items", () => {
    const html =
      "<h1>Plan</h1><p>Intro <b>text</b></p><h4>ignored level</h4>" +
      '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked></label>' +
      '<div><p>Ship it</p><ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label></label><div><p>Sub task</p></div></li></ul></div></li></ul>' +
      "<ol><li><p>First</p></li></ol><blockquote><p>Quoted</p></blockquote><img src=x onerror=\"window.__ran=1\">";
    expect(readNoteBlocks(html)).toEqual([
      { kind: "heading", level: 1, text: "Plan" },
      { kind: "paragraph", text: "Intro text" },
      { kind: "task", checked: true, text: "Ship it" },
      { kind: "task", checked: false, text: "Sub task" },
      { kind: "item", text: "First" },
      { kind: "paragraph", text: "Quoted" },
    ]);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  it("reads nothing from an empty note", () => {
    expect(readNoteBlocks("<p></p>")).toEqual([]);
  });
});

const empty = { action_items: [], key_decisions: [], key_questions: [] };

describe("Markdown document", () => {
  const base: ShareSource = { title: "Standup", summary: "", transcript: "", extract: empty };
  const top = "# Standup\n\n*Generated by Lumora — 1/2/26*\n";
  const head = top + "\n";
  const cases: [string, Partial<ShareSource>, string][] = [
    ["title only", {}, top],
    ["summary", { summary: "All good." }, head + "## Summary\n\nAll good.\n"],
    [
      "action items with owner and due date",
      { extract: { ...empty, action_items: [{ task: "Ship", owner: "Ada", due_date: "Fri" }, { task: "Test" }] } },
      head + "## Action Items\n\n- [ ] Ship *(Ada)* — Due: Fri\n- [ ] Test\n",
    ],
    [
      "decisions as objects or texts",
      { extract: { ...empty, key_decisions: [{ decision: "Go" }, "Stay"] } },
      head + "## Key Decisions\n\n- Go\n- Stay\n",
    ],
    [
      "questions as objects or texts",
      { extract: { ...empty, key_questions: [{ question: "When?" }, "Who?"] } },
      head + "## Open Questions\n\n- When?\n- Who?\n",
    ],
    ["transcript", { transcript: "[00:01] hi" }, head + "## Transcript\n\n[00:01] hi\n"],
  ];
  it.each(cases)("%s", (_name, part, md) => expect(shareMarkdown({ ...base, ...part }, "1/2/26")).toBe(md));
});

describe("Markdown to HTML", () => {
  it("opens and closes lists, keeps check-box lists apart", () => {
    expect(markdownBlocks("- [ ] a\n- [ ] b\nx\n- c\n- d\n\n---\n# T\n## S")).toEqual([
      { kind: "list", checks: true, items: ["a", "b"] },
      { kind: "p", text: "x" },
      { kind: "list", checks: false, items: ["c", "d"] },
      { kind: "spacer" },
      { kind: "hr" },
      { kind: "h1", text: "T" },
      { kind: "h2", text: "S" },
    ]);
  });

  const cases: [string, string, RegExp[]][] = [
    ["bold", "a **b** c", [/<p [^>]*>a <strong[^>]*>b<\/strong> c<\/p>/]],
    ["emphasis and code", "*e* and `x<y`", [/<em[^>]*>e<\/em>/, /<code[^>]*>x&lt;y<\/code>/]],
    ["script as text", "<script>alert(1)</script>", [/&lt;script&gt;alert\(1\)&lt;\/script&gt;/]],
    ["escape first: an ampersand", "a & b", [/a &amp; b/]],
    ["check box list", "- [ ] t", [/<ul [^>]*list-style:none[^>]*><li><input type="checkbox" disabled[^>]*\/>t<\/li><\/ul>/]],
    ["h2 with a border", "## Sum", [/<h2 style="[^"]*border-bottom[^"]*">Sum<\/h2>/]],
  ];
  it.each(cases)("%s", (_name, md, patterns) => {
    const html = markdownToHtml(md);
    for (const p of patterns) expect(html).toMatch(p);
    expect(html).not.toContain("<script");
  });

  it("the page has an escaped title and the converted body", () => {
    const page = htmlPage("<T&>", "# x");
    expect(page).toContain("<title>&lt;T&amp;&gt;</title>");
    expect(page).toContain('<html lang="en">');
    expect(page).toContain('<meta charset="UTF-8" />');
    expect(page).toMatch(/<h1 [^>]*>x<\/h1>/);
  });
});

describe("JSON data, base names and the mail draft", () => {
  it("JSON data in its key order with two-space indentation", () => {
    const src: ShareSource = { title: "T", summary: "S", transcript: "", extract: { ...empty, action_items: [{ task: "a" }] } };
    const text = shareJson(src, new Date("2026-01-02T03:04:05.000Z"));
    expect(text).toBe(
      JSON.stringify(
        { title: "T", exportedAt: "2026-01-02T03:04:05.000Z", summary: "S", actionItems: [{ task: "a" }], keyDecisions: [], openQuestions: [], transcript: "" },
        null,
        2,
      ),
    );
    expect(text.split("\n")[1]).toBe('  "title": "T",');
  });

  const bases: [string, string][] = [
    ["???", "___"],
    ["Q3 Plan: Café", "q3_plan__caf_"],
    ["ABC123", "abc123"],
  ];
  it.each(bases)("base name of %j is %j", (title, base) => expect(baseFileName(title)).toBe(base));

  it("the mail body carries the first 2,000 characters only", () => {
    const doc = "x".repeat(1999) + "\u{1F600}" + "y".repeat(500);
    const url = mailtoAddress("A & B", doc);
    expect(url.startsWith("mailto:?subject=Meeting%20Notes%3A%20A%20%26%20B&body=")).toBe(true);
    const body = decodeURIComponent(url.split("&body=")[1]);
    expect(body).toBe("x".repeat(1999) + "\u{1F600}");
  });
});
