// What the note's PDF report reads and prints, apart from the drawing: text cleaned for the
// built-in font, the file name and target path, the duration, and the two readers that turn
// a Markdown summary and the note's HTML into blocks.

// Emoji and pictographs; the built-in font has no glyph for them.
const kPictographs =
  /[\u{1F300}-\u{1F9FF}\u{2600}-\u{26FF}\u{2700}-\u{27BF}\u{1F600}-\u{1F64F}\u{1F680}-\u{1F6FF}\u{1F1E0}-\u{1F1FF}\u{2300}-\u{23FF}\u{2B50}\u{FE0F}\u{200D}]/gu;

const kPlainLine = /^[!-~]+(?: [!-~]+)*$/u;

// The text as the PDF's Helvetica can print it: pictographs removed, typographic quotes,
// dashes, the ellipsis and the no-break space made plain, every other character outside
// printable ASCII (line feed, carriage return and tab kept) a space, runs of blanks one, trimmed.
export function cleanPdfText(text: string): string {
  // Most lines are plain already: printable ASCII, single blanks, none at either end.
  if (kPlainLine.test(text)) return text;
  return text
    .replace(kPictographs, "")
    .replace(/[\u2018\u2019]/gu, "'")
    .replace(/[\u201C\u201D]/gu, '"')
    .replace(/[\u2013\u2014]/gu, "-")
    .replace(/\u2026/gu, "...")
    .replace(/\u00A0/gu, " ")
    .replace(/[^\x20-\x7E\n\r\t]/gu, " ")
    .replace(/[ \t]+/gu, " ")
    .trim();
}

// The bytes of a base64 text (the program's file reads), decoded once.
export function base64Bytes(base64: string): Uint8Array {
  const typed = Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array };
  if (typeof typed.fromBase64 === "function") return typed.fromBase64(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const kForbidden = /[/\\?%*:|"<>]/g;

// The field's default: the title (or "Meeting_Notes") with the characters no file name may
// hold replaced by "_", trimmed.
export function defaultPdfName(title: string): string {
  return (title || "Meeting_Notes").replace(kForbidden, "_").trim();
}

// The name written: the trimmed field (or the title's default), cleaned, ending in ".pdf" once.
export function pdfFileName(field: string, title: string): string {
  const base = field.trim() ? field.trim().replace(kForbidden, "_") : defaultPdfName(title);
  return base.toLowerCase().endsWith(".pdf") ? base : `${base}.pdf`;
}

// The folder without trailing separators, one separator ("/" when the folder holds one, else
// "\"), the name.
export function joinPdfPath(folder: string, name: string): string {
  const trimmed = folder.replace(/[/\\]+$/u, "");
  return `${trimmed}${folder.includes("/") ? "/" : "\\"}${name}`;
}

// "1h 2m 3s", "2m 3s" (no hours part when zero); null without a duration.
export function durationText(ms: number | undefined): string | null {
  if (!ms || ms <= 0) return null;
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return `${h > 0 ? `${h}h ` : ""}${m}m ${s}s`;
}

export type PdfBlock =
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "divider" }
  | { kind: "check"; checked: boolean; text: string }
  | { kind: "bullet"; text: string }
  | { kind: "paragraph"; text: string };

const kDivider = /^(?:---|\*\*\*)$/u;
const kCheck = /^- \[([ xX])\]\s*/u;

function noStars(text: string): string {
  return text.replace(/\*/gu, "").trim();
}

// A Markdown summary as blocks: "#" to "###" headings, "---"/"***" dividers, "- [ ]"/"- [x]"
// check boxes, "- "/"* " bullets; any other line opens a paragraph that runs up to a blank
// line, a line starting with "-", "*" or "#", or a divider. Blank lines are skipped and
// asterisks removed everywhere.
export function readMarkdownSummary(markdown: string): PdfBlock[] {
  const lines = markdown.split(/\r?\n/u).map((l) => l.trim());
  const blocks: PdfBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    i++;
    if (line === "") continue;
    if (kDivider.test(line)) {
      blocks.push({ kind: "divider" });
      continue;
    }
    const heading = /^(#{1,3})#*\s*(.*)$/u.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length as 1 | 2 | 3, text: noStars(heading[2]) });
      continue;
    }
    const check = kCheck.exec(line);
    if (check) {
      blocks.push({ kind: "check", checked: check[1] !== " ", text: noStars(line.slice(check[0].length)) });
      continue;
    }
    if (line.startsWith("- ") || line.startsWith("* ")) {
      blocks.push({ kind: "bullet", text: noStars(line.slice(2)) });
      continue;
    }
    const parts = [line];
    while (i < lines.length) {
      const next = lines[i];
      if (next === "" || kDivider.test(next) || /^[-*#]/u.test(next)) break;
      parts.push(next);
      i++;
    }
    blocks.push({ kind: "paragraph", text: noStars(parts.join(" ")) });
  }
  return blocks;
}

export type NoteBlock =
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "task"; checked: boolean; text: string }
  | { kind: "item"; text: string }
  | { kind: "paragraph"; text: string };

// The text of a list item without its nested lists.
function ownText(li: Element): string {
  let text = "";
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === Node.TEXT_NODE) text += child.textContent ?? "";
      else if (child.nodeType === Node.ELEMENT_NODE) {
        const tag = (child as Element).tagName;
        if (tag === "UL" || tag === "OL") continue;
        if (tag === "P" || tag === "DIV") text += " ";
        walk(child);
      }
    }
  };
  walk(li);
  return text.replace(/\s+/gu, " ").trim();
}

// The note's HTML, parsed as an inert document (nothing runs or loads), read in order:
// headings 1 to 3, list items (task items with their checked state), paragraphs outside list
// items; other elements are entered.
export function readNoteBlocks(html: string): NoteBlock[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const blocks: NoteBlock[] = [];
  const visit = (el: Element, inItem: boolean) => {
    for (const child of Array.from(el.children)) {
      const tag = child.tagName;
      if (tag === "H1" || tag === "H2" || tag === "H3") {
        const text = (child.textContent ?? "").trim();
        if (text) blocks.push({ kind: "heading", level: Number(tag[1]) as 1 | 2 | 3, text });
      } else if (tag === "LI") {
        const text = ownText(child);
        const task = child.getAttribute("data-type") === "taskItem" || child.hasAttribute("data-checked");
        if (text) {
          if (task) blocks.push({ kind: "task", checked: child.getAttribute("data-checked") === "true", text });
          else blocks.push({ kind: "item", text });
        }
        visit(child, true);
      } else if (tag === "P") {
        const text = (child.textContent ?? "").trim();
        if (!inItem && text) blocks.push({ kind: "paragraph", text });
      } else if (tag !== "SCRIPT" && tag !== "STYLE") {
        visit(child, inItem);
      }
    }
  };
  visit(doc.body, false);
  return blocks;
}

// Two-digit hour, minute and second of a capture time (milliseconds since the epoch), local.
export function captureTime(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
