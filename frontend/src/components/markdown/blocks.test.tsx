import { render } from "@testing-library/react";
import katex from "katex";
import Markdown from "react-markdown";
import { describe, expect, it, vi } from "vitest";
import { linkTimes } from "../../pages/copilot/times";
import { splitMarkers } from "../../pages/ai/markers";
import { AnswerMarkdown, answerParts, kRehype, kRemark } from "./AnswerMarkdown";
import { extendBlocks, splitBlocks, type Block } from "./blocks";

// The whole text drawn by one Markdown element, as the answers were drawn before the cut.
function whole(text: string, look: "thread" | "copilot" = "thread", onSeek?: (ms: number) => void): string {
  const { container, unmount } = render(
    <div className="prose prose-sm max-w-none dark:prose-invert prose-p:my-2">
      <Markdown remarkPlugins={kRemark} rehypePlugins={kRehype} components={answerParts(look, onSeek)}>
        {text}
      </Markdown>
    </div>,
  );
  const html = container.innerHTML;
  unmount();
  return html;
}

function cut(text: string, look: "thread" | "copilot" = "thread", onSeek?: (ms: number) => void): string {
  const { container, unmount } = render(<AnswerMarkdown content={text} look={look} onSeek={onSeek} />);
  const html = container.innerHTML;
  unmount();
  return html;
}

const texts = (blocks: Block[]) => blocks.map((b) => b.text);

describe("splitting an answer into Markdown blocks", () => {
  it.each<[string, string, string[]]>([
    ["paragraphs", "one\n\ntwo\nstill two\n\n\nthree", ["one", "two\nstill two", "three"]],
    ["blank lines around the text", "\n\nalone\n\n\n", ["alone"]],
    ["a line of spaces is blank", "a\n   \nb", ["a", "b"]],
    ["a heading and its paragraph", "## Title\ntext\n\nnext", ["## Title\ntext", "next"]],
    [
      "a fence with blank lines inside",
      "before\n\n```python\nx = 1\n\n\ny = 2\n```\n\nafter",
      ["before", "```python\nx = 1\n\n\ny = 2\n```", "after"],
    ],
    [
      "a fence closed only by its own kind and length",
      "~~~~\n```\n\n~~~\n\n~~~~\n\nz",
      ["~~~~\n```\n\n~~~\n\n~~~~", "z"],
    ],
    ["a fence never closed runs to the end", "```\na\n\n\nb\n\n", ["```\na\n\n\nb\n\n"]],
    ["a fence interrupting a paragraph", "text\n```\na\n\nb\n```\n\nc", ["text\n```\na\n\nb\n```", "c"]],
    ["inline code of three backticks is no fence", "```x``` y\n\nz", ["```x``` y", "z"]],
    ["a $$ block with blank lines", "$$\na = b\n\nc = d\n$$\n\nafter", ["$$\na = b\n\nc = d\n$$", "after"]],
    ["a $$ block closed by a longer run", "$$$\nx\n\n$$\n\n$$$\n\ny", ["$$$\nx\n\n$$\n\n$$$", "y"]],
    ["$$…$$ on one line is inline", "$$a^2$$\n\nb", ["$$a^2$$", "b"]],
    [
      "a table ends at its blank line",
      "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nafter",
      ["| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |", "after"],
    ],
    ["a loose list stays one", "- a\n\n- b\n\n  more of b\n\nend", ["- a\n\n- b\n\n  more of b", "end"]],
    ["an ordered list stays one", "1. a\n\n2. b\n\n3) c", ["1. a\n\n2. b\n\n3) c"]],
    ["indented code after a paragraph", "para\n\n    code\n\n    more\n\nz", ["para\n\n    code\n\n    more", "z"]],
    ["quotes", "> a\n>\n> b\n\n> c", ["> a\n>\n> b", "> c"]],
    ["an HTML comment over blank lines", "<!--\n\nx\n\n-->\n\ny", ["<!--\n\nx\n\n-->", "y"]],
    ["a one-line HTML comment", "<!-- x -->\n\ny", ["<!-- x -->", "y"]],
    [
      "markers stay inside their block",
      "See [REF:transcript:the wave] here.\n\nNext [REF:note:a b] and [REF:slide:c]",
      ["See [REF:transcript:the wave] here.", "Next [REF:note:a b] and [REF:slide:c]"],
    ],
    ["a link definition keeps the text whole", "[a]\n\n[a]: https://example.org", ["[a]\n\n[a]: https://example.org"]],
    ["a footnote keeps the text whole", "x[^1]\n\n[^1]: the note", ["x[^1]\n\n[^1]: the note"]],
  ])("%s", (_name, text, expected) => {
    expect(texts(splitBlocks(text))).toEqual(expected);
    // The blocks drawn one by one show what the whole text shows.
    expect(cut(text)).toBe(whole(text));
  });

  it("records where each block starts", () => {
    const text = "a\n\n```\nb\n\nc\n```\n\n\nd";
    for (const b of splitBlocks(text)) expect(text.slice(b.start, b.start + b.text.length)).toBe(b.text);
  });
});

// An answer with a table, formulas, code, a list, quotes and a citation, as the thread gets it.
const kFixture = [
  "## Sampling\n",
  "The rate must exceed twice the bandwidth: $f_s > 2B$.\n\n",
  "| signal | rate | note |\n|---|---:|---|\n| voice | 8 kHz | telephone |\n| CD | 44.1 kHz | $2 \\times 22.05$ |\n\n",
  "$$\n\\hat{x}(t) = \\sum_n x[n]\\,\\mathrm{sinc}\\left(\\frac{t - nT}{T}\\right)\n\n$$\n\n",
  "```python\nimport numpy as np\n\n\ndef alias(f, fs):\n    return abs(f - fs * round(f / fs))\n```\n\n",
  "1. Filter first.\n\n2. Then sample, see [link](https://example.org).\n   - nested **bold**\n\n",
  "> A quote\n> over two lines\n\n",
  "Closing words with `code` and ~~strike~~ at [12:34].",
].join("");

describe("the answer drawn block by block", () => {
  it("draws a finished answer as the whole text draws it, in the thread and the co-pilot", () => {
    expect(splitBlocks(kFixture).length).toBeGreaterThan(5);
    const html = cut(kFixture);
    expect(html).toBe(whole(kFixture));
    expect(html).toContain("<table");
    expect(html).toContain('class="katex');
    expect(html).toContain('data-code-language="python"');
    expect(html).toContain("<ol");
    const seek = vi.fn();
    const timed = linkTimes(kFixture);
    expect(cut(timed, "copilot", seek)).toBe(whole(timed, "copilot", seek));
    expect(cut(timed, "copilot", seek)).toContain('data-seek-ms="754000"');
  });

  it("cuts every stage of a streamed answer as its whole text, and draws it so", () => {
    let earlier: { text: string; blocks: Block[] } | null = null;
    for (let end = 1; end <= kFixture.length; end++) {
      const text = kFixture.slice(0, end);
      const blocks = extendBlocks(earlier, text);
      expect(texts(blocks), `after ${end} characters`).toEqual(texts(splitBlocks(text)));
      earlier = { text, blocks };
    }
    const { container, rerender } = render(<AnswerMarkdown content="" />);
    for (let end = 1; end <= kFixture.length; end += 11) {
      const text = kFixture.slice(0, end);
      rerender(<AnswerMarkdown content={text} />);
      // An element updated in place keeps an emptied style attribute, which draws nothing.
      expect(container.innerHTML.replaceAll(' style=""', ""), `after ${end} characters`).toBe(whole(text));
    }
    // About sixty stages, each drawn twice: more than the default time on a busy machine.
  }, 30_000);

  it("keeps the marker split: each piece between chips is cut on its own", () => {
    const answer = "Waves [REF:transcript:the wave]\n\nbend.\n\n```\ncode [REF:note:n]\n\nmore\n```";
    const pieces = splitMarkers(answer).filter((p) => p.kind === "text");
    expect(pieces.map((p) => p.text)).toEqual(["Waves ", "\n\nbend.\n\n```\ncode ", "\n\nmore\n```"]);
    for (const p of pieces) expect(cut(p.text)).toBe(whole(p.text));
  });

  it("does not draw a finished block again while the next one grows", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const start = "A formula $a^2 + b^2 = c^2$ here.\n\n";
    const { rerender } = render(<AnswerMarkdown content={start} />);
    const formulas = spy.mock.calls.length;
    expect(formulas).toBeGreaterThan(0);
    let text = start;
    for (const word of ["Then ", "more ", "words ", "follow."]) {
      text += word;
      rerender(<AnswerMarkdown content={text} />);
    }
    expect(spy.mock.calls.length).toBe(formulas);
    // A changed earlier text is drawn again.
    rerender(<AnswerMarkdown content={`B formula $x$.\n\n${text}`} />);
    expect(spy.mock.calls.length).toBeGreaterThan(formulas);
  });
});
