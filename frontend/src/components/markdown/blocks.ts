// A Markdown text cut into top-level blocks that render alone exactly as they render within
// the whole text, so a growing answer draws again only its last block.
//
// A cut is made at a blank line that closes everything open: never inside a fenced code block
// or a "$$" formula block (blank lines belong to them until their closing fence), never inside
// an HTML block that runs to an end marker, and never before an indented line or a list item
// (the blank line may belong to a loose list, a list item's later paragraph or indented code).
// A table ends at its blank line like a paragraph. Texts with link reference or footnote
// definitions stay whole: those resolve across the entire text.

// A block and where it starts in the text.
export interface Block {
  start: number;
  text: string;
}

const kFenceOpen = /^ {0,3}(`{3,}(?=[^`]*$)|~{3,})/;
const kMathOpen = /^ {0,3}(\${2,})[^$]*$/;
const kDefinition = /^ {0,3}\[(?:[^\]\\\n]|\\.)+\]:/m;
const kListItem = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const kIndented = /^(?: |\t)/;
const kBlank = /^[ \t]*$/;
// HTML blocks that a blank line does not end, and what ends each.
const kHtmlBlocks: Array<[RegExp, RegExp]> = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

// Scans `text` from `from`, which must be the start of a block (or 0), and returns the blocks
// found there. The last block is the one still open; blank lines between blocks belong to
// neither.
function scan(text: string, from: number): Block[] {
  const blocks: Block[] = [];
  let start = -1; // the current block's first character, -1 between blocks
  let end = from; // just past the current block's last non-blank line
  let fence: { char: string; size: number } | null = null;
  let math = 0; // the opening "$" count of an open formula block
  let html: RegExp | null = null;
  let pendingCut = false; // a blank line followed the current block
  let pos = from;
  while (pos < text.length) {
    const nl = text.indexOf("\n", pos);
    const lineEnd = nl === -1 ? text.length : nl;
    const line = text.slice(pos, lineEnd);
    if (fence || math || html) {
      if (fence) {
        const m = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
        if (m && m[1][0] === fence.char && m[1].length >= fence.size) fence = null;
      } else if (math) {
        const m = /^ {0,3}(\${2,})[ \t]*$/.exec(line);
        if (m && m[1].length >= math) math = 0;
      } else if (html?.test(line)) html = null;
      end = lineEnd;
    } else if (kBlank.test(line)) {
      if (start !== -1) pendingCut = true;
    } else {
      if (pendingCut && !kIndented.test(line) && !kListItem.test(line)) {
        blocks.push({ start, text: text.slice(start, end) });
        start = -1;
      }
      pendingCut = false;
      if (start === -1) start = pos;
      const f = kFenceOpen.exec(line);
      const m = f ? null : kMathOpen.exec(line);
      if (f) fence = { char: f[1][0], size: f[1].length };
      else if (m) math = m[1].length;
      else {
        for (const [open, close] of kHtmlBlocks)
          if (open.test(line)) {
            if (!close.test(line.replace(open, ""))) html = close;
            break;
          }
      }
      end = lineEnd;
    }
    if (nl === -1) break;
    pos = nl + 1;
  }
  // Trailing text of the open block: a block still being written keeps its last line ending.
  if (start !== -1) blocks.push({ start, text: text.slice(start, fence || math || html ? text.length : end) });
  return blocks;
}

export function splitBlocks(text: string): Block[] {
  if (kDefinition.test(text)) return text.trim() === "" ? [] : [{ start: 0, text }];
  return scan(text, 0);
}

// The blocks of `text` given those of an earlier text it extends. A cut is decided by the
// first line of the block after it, so once that line is complete the cut stands whatever
// follows: the earlier text's blocks are kept but the last, which is scanned again with what
// follows it; and when the last block's first line was still incomplete, the block before it
// is scanned again too.
export function extendBlocks(earlier: { text: string; blocks: Block[] } | null, text: string): Block[] {
  if (!earlier || earlier.blocks.length === 0 || !text.startsWith(earlier.text) || kDefinition.test(text))
    return splitBlocks(text);
  let from = earlier.blocks.length - 1;
  if (from > 0 && earlier.text.indexOf("\n", earlier.blocks[from].start) === -1) from -= 1;
  return [...earlier.blocks.slice(0, from), ...scan(text, earlier.blocks[from].start)];
}
