// The note's A4 report drawn with the PDF library: badge, title, metadata box, then the
// summary (structured or Markdown), the notes, the transcript and the screenshots, with a
// footer on every page. Every text drawn is cleaned for the built-in Helvetica first.
//
// Geometry in millimetres: margins 18 left and right (content width 174), content from 22 down
// to 265; a piece of height h that would pass 265 starts a new page. The footer sits at 283/288.
import type { jsPDF } from "jspdf";
import { kFolderTagPrefix, type WorkspaceItem } from "../items";
import { transcriptLines } from "../transcript";
import { captureTime, cleanPdfText, durationText, readMarkdownSummary, readNoteBlocks } from "./pdfText";

export const kMargin = 18;
export const kWidth = 174;
export const kTop = 22;
export const kBottom = 265;

type Rgb = [number, number, number];
const kIndigo: Rgb = [79, 70, 229];
const kBody: Rgb = [51, 65, 85];
const kLine: Rgb = [226, 232, 240];

export interface PdfPicture {
  // The file's bytes and its format; null when the file could not be read.
  data: Uint8Array | null;
  format: "PNG" | "JPEG";
  capturedAt: number;
}

export interface PdfReport {
  item: WorkspaceItem;
  folderName: string;
  // Empty when its box is off.
  summary: string;
  transcript: string;
  notes: string;
  pictures: PdfPicture[];
  actionItems: boolean;
  discussion: boolean;
  today: Date;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : value === null || value === undefined ? "" : String(value);
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

// The item's date and time as the metadata box shows them.
export function reportDateTime(item: WorkspaceItem): string {
  const created = new Date(item.createdAt);
  const date =
    item.eventDate || created.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric", year: "numeric" });
  const time = item.eventTime || created.toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" });
  return `${date} - ${time}`;
}

// The action item line of a structured summary: "[time] task - @owner (Due: date)".
export function actionLine(entry: unknown): string {
  if (typeof entry !== "object" || entry === null) return text(entry);
  const a = entry as Record<string, unknown>;
  const parts: string[] = [];
  const time = text(a.timestamp) || text(a.timestamp_hint);
  if (time) parts.push(`[${time}]`);
  parts.push(text(a.task));
  const owner = text(a.owner);
  if (owner && owner !== "Unassigned" && owner !== "Me") parts.push(`- @${owner}`);
  if (text(a.due_date)) parts.push(`(Due: ${text(a.due_date)})`);
  return parts.join(" ");
}

export function decisionLine(entry: unknown): string {
  if (typeof entry !== "object" || entry === null) return text(entry);
  const d = entry as Record<string, unknown>;
  const decision = text(d.decision) || text(d.text);
  return text(d.timestamp) ? `[${text(d.timestamp)}] ${decision}` : decision;
}

class Writer {
  y = kTop;
  constructor(readonly doc: jsPDF) {}

  need(h: number) {
    if (this.y + h > kBottom) {
      this.doc.addPage();
      this.y = kTop;
    }
  }

  font(style: "normal" | "bold", size: number, color: Rgb) {
    this.doc.setFont("helvetica", style);
    this.doc.setFontSize(size);
    this.doc.setTextColor(...color);
  }

  lines(value: string, width: number): string[] {
    return this.doc.splitTextToSize(cleanPdfText(value), width) as string[];
  }

  heading(label: string, color: Rgb) {
    this.need(16);
    this.doc.setFillColor(...color);
    this.doc.roundedRect(kMargin, this.y, 3.5, 7, 0.8, 0.8, "F");
    this.font("bold", 10.5, [30, 41, 59]);
    this.doc.text(cleanPdfText(label).toUpperCase(), kMargin + 6, this.y + 5.2);
    this.y += 11;
  }

  paragraph(value: string, size = 9.5, color: Rgb = kBody, step = 4.8, indent = 0, style: "normal" | "bold" = "normal") {
    this.font(style, size, color);
    for (const line of this.lines(value, kWidth - indent)) {
      this.need(step);
      this.doc.text(line, kMargin + indent, this.y + 3.4);
      this.y += step;
    }
  }

  bullet(value: string, color: Rgb, marker = "\u2022", size = 9.5, textColor: Rgb = kBody) {
    const lines = this.lines(value, kWidth - 8);
    lines.forEach((line, i) => {
      this.need(4.8);
      if (i === 0) {
        this.font("bold", size, color);
        this.doc.text(marker, kMargin + 1, this.y + 3.4);
      }
      this.font("normal", size, textColor);
      this.doc.text(line, kMargin + 7, this.y + 3.4);
      this.y += 4.8;
    });
    this.y += 0.8;
  }

  check(value: string, checked: boolean, size = 9.5) {
    const lines = this.lines(value, kWidth - 10);
    lines.forEach((line, i) => {
      this.need(5.2);
      if (i === 0) {
        this.doc.setDrawColor(156, 163, 175);
        this.doc.setLineWidth(0.35);
        this.doc.rect(kMargin + 1, this.y + 0.4, 4, 4, "S");
        if (checked) {
          this.doc.setFillColor(...kIndigo);
          this.doc.rect(kMargin + 1.8, this.y + 1.2, 2.4, 2.4, "F");
        }
      }
      this.font("normal", size, kBody);
      this.doc.text(line, kMargin + 8, this.y + 3.6);
      this.y += 5.2;
    });
    this.y += 0.8;
  }

  divider(width = 0.3) {
    this.need(4);
    this.doc.setDrawColor(...kLine);
    this.doc.setLineWidth(width);
    this.doc.line(kMargin, this.y + 2, kMargin + kWidth, this.y + 2);
    this.y += 4;
  }
}

function header(w: Writer, r: ReportText) {
  const { doc } = w;
  doc.setFillColor(243, 244, 246);
  doc.roundedRect(kMargin, w.y, 52, 6, 1, 1, "F");
  w.font("bold", 7.5, kIndigo);
  doc.text("LUMORA INTELLIGENCE", kMargin + 2, w.y + 4.2);
  w.y += 10;

  w.font("bold", 18, [15, 23, 42]);
  const title = w.lines(r.item.title || "Untitled Meeting", kWidth);
  for (const line of title.length > 0 ? title : [""]) {
    doc.text(line, kMargin, w.y + 6);
    w.y += 7.5;
  }
  w.y += 2;

  w.need(26);
  doc.setFillColor(248, 250, 252);
  doc.setDrawColor(...kLine);
  doc.setLineWidth(0.3);
  doc.roundedRect(kMargin, w.y, kWidth, 20, 2, 2, "FD");
  const field = (label: string, value: string, x: number, y: number, color: Rgb = [30, 41, 59]) => {
    w.font("bold", 8.5, [100, 116, 139]);
    doc.text(label, x, y);
    const after = x + doc.getTextWidth(label) + 2;
    w.font("normal", 8.5, color);
    doc.text(cleanPdfText(value), after, y);
  };
  const left = kMargin + 4;
  field("DATE & TIME:", reportDateTime(r.item), left, w.y + 8);
  const duration = durationText(r.item.meetingDurationMs);
  if (duration) field("DURATION:", duration, kMargin + 110, w.y + 8);
  field("FOLDER:", r.folderName || "All Notes", left, w.y + 15);
  const tags = r.item.tags.filter((t) => !t.startsWith(kFolderTagPrefix));
  if (tags.length > 0) field("TAGS:", tags.map((t) => `#${t}`).join(", "), kMargin + 110, w.y + 15, kIndigo);
  w.y += 26;

  doc.setDrawColor(...kLine);
  doc.setLineWidth(0.4);
  doc.line(kMargin, w.y, kMargin + kWidth, w.y);
  w.y += 8;
}

function structuredSummary(w: Writer, s: Record<string, unknown>, r: ReportText) {
  const executive = text(s.executive_summary);
  if (executive.trim()) {
    w.heading("Executive Summary", [16, 185, 129]);
    w.paragraph(executive);
    w.y += 4;
  }
  const takeaways = list(s.key_takeaways).map(text).filter((t) => t.trim());
  if (takeaways.length > 0) {
    w.heading("Key Takeaways", kIndigo);
    for (const t of takeaways) w.bullet(t, kIndigo);
    w.y += 4;
  }
  const points = list(s.discussion_points);
  if (r.discussion && points.length > 0) {
    w.heading("Discussion Topics & Highlights", [59, 130, 246]);
    for (const p of points) {
      const point = (typeof p === "object" && p !== null ? p : { details: p }) as Record<string, unknown>;
      w.need(10);
      w.font("bold", 9.5, [30, 41, 59]);
      w.doc.text(cleanPdfText(text(point.topic) || "Discussion Item"), kMargin, w.y + 3.4);
      if (text(point.timestamp)) {
        w.font("normal", 8, [148, 163, 184]);
        w.doc.text(cleanPdfText(text(point.timestamp)), kMargin + kWidth, w.y + 3.4, { align: "right" });
      }
      w.y += 5;
      if (text(point.details)) w.paragraph(text(point.details), 9, [71, 85, 105], 4.5, 2);
      w.y += 2;
    }
    w.y += 2;
  }
  const actions = list(s.action_items);
  if (r.actionItems && actions.length > 0) {
    w.heading("Action Items & Deliverables", [239, 68, 68]);
    for (const a of actions) w.check(actionLine(a), false);
    w.y += 4;
  }
  const decisions = list(s.key_decisions);
  if (decisions.length > 0) {
    w.heading("Key Decisions", [249, 115, 22]);
    for (const d of decisions) w.bullet(decisionLine(d), [249, 115, 22]);
    w.y += 4;
  }
}

const kLevelColors: Record<1 | 2 | 3, Rgb> = { 1: kIndigo, 2: [16, 185, 129], 3: [59, 130, 246] };

// The drawing functions of long parts yield after each block: a place where it may pause.
type Steps = Generator<void, void, undefined>;

function* markdownSummary(w: Writer, markdown: string): Steps {
  for (const b of readMarkdownSummary(markdown)) {
    if (b.kind === "divider") w.divider();
    else if (b.kind === "heading") w.heading(b.text, kLevelColors[b.level]);
    else if (b.kind === "check") w.check(b.text, b.checked);
    else if (b.kind === "bullet") w.bullet(b.text, kIndigo);
    else {
      w.paragraph(b.text);
      w.y += 2;
    }
    yield;
  }
  w.y += 4;
}

function* notes(w: Writer, html: string): Steps {
  const blocks = readNoteBlocks(html);
  if (blocks.length === 0) return;
  const violet: Rgb = [139, 92, 246];
  w.heading("Meeting Notes & Agenda", violet);
  for (const b of blocks) {
    if (b.kind === "heading") {
      w.y += 1;
      w.paragraph(b.text, b.level === 1 ? 12 : b.level === 2 ? 10.5 : 9.5, [30, 41, 59], b.level === 1 ? 6 : 5.2, 0, "bold");
      w.y += 1;
    } else if (b.kind === "task") w.check(b.text, b.checked, 9);
    else if (b.kind === "item") w.bullet(b.text, violet, "\u2013", 9);
    else {
      w.paragraph(b.text, 9, [71, 85, 105], 4.6);
      w.y += 1.5;
    }
    yield;
  }
  w.y += 4;
}

function* transcript(w: Writer, value: string): Steps {
  w.heading("Meeting Transcript", [71, 85, 105]);
  for (const line of transcriptLines(value)) {
    w.paragraph(line, 8.5, [100, 116, 139], 4.2);
    w.y += 1.5;
    yield;
  }
  w.y += 4;
}

function pictures(w: Writer, shots: PdfPicture[]) {
  w.heading(`Captured Visual Keyframes (${shots.length})`, [236, 72, 153]);
  const shown = shots.map((s, i) => ({ ...s, number: i + 1 })).filter((s) => s.data !== null);
  for (let i = 0; i < shown.length; i += 2) {
    w.need(60);
    shown.slice(i, i + 2).forEach((shot, col) => {
      const x = kMargin + col * 92;
      try {
        // Bytes with a name of their own: the library neither decodes base64 text nor hashes
        // the picture to name it.
        w.doc.addImage(shot.data as Uint8Array, shot.format, x, w.y, 82, 46, `keyframe-${shot.number}`);
      } catch (e) {
        console.error(`Keyframe ${shot.number} could not be embedded:`, e);
      }
      w.font("normal", 7.5, [100, 116, 139]);
      w.doc.text(`Keyframe ${shot.number} - ${captureTime(shot.capturedAt)}`, x, w.y + 50);
    });
    w.y += 56;
  }
}

function footers(doc: jsPDF, today: Date) {
  const total = doc.getNumberOfPages();
  const date = today.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
  for (let n = 1; n <= total; n++) {
    doc.setPage(n);
    doc.setDrawColor(...kLine);
    doc.setLineWidth(0.3);
    doc.line(kMargin, 283, kMargin + kWidth, 283);
    doc.setFont("helvetica", "normal");
    doc.setFontSize(8);
    doc.setTextColor(148, 163, 184);
    doc.text("LUMORA Meeting Assistant", kMargin, 288);
    doc.text(date, 105, 288, { align: "center" });
    doc.text(`Page ${n} of ${total}`, kMargin + kWidth, 288, { align: "right" });
  }
}

function jsonObject(value: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(value);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// Everything but the pictures: header, summary, notes, transcript.
function* textParts(w: Writer, r: ReportText): Steps {
  header(w, r);
  if (r.summary.trim()) {
    const structured = jsonObject(r.summary);
    if (structured) structuredSummary(w, structured, r);
    else yield* markdownSummary(w, r.summary);
  }
  if (r.notes.trim() && r.notes.trim() !== "<p></p>") yield* notes(w, r.notes);
  if (r.transcript.trim()) yield* transcript(w, r.transcript);
}

function lastParts(w: Writer, shots: PdfPicture[], today: Date) {
  if (shots.length > 0) pictures(w, shots);
  footers(w.doc, today);
}

// Lays the report out on a new document of the given library.
export function layoutReport(PDF: typeof jsPDF, r: PdfReport): jsPDF {
  const w = new Writer(new PDF({ unit: "mm", format: "a4" }));
  const steps = textParts(w, r);
  while (!steps.next().done);
  lastParts(w, r.pictures, r.today);
  return w.doc;
}

export type ReportText = Omit<PdfReport, "pictures">;

export const kSliceMs = 12;

// Lets the page's waiting tasks run (without the clamping of nested timers).
function pause(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The same document as `layoutReport`, drawn in slices of about `sliceMs` with a pause after
// each: while the text is laid out, the answers of the screenshots' reads are taken in and
// the next reads sent. The pictures are drawn once all of them are there.
export async function layoutReportInSlices(
  PDF: typeof jsPDF,
  r: ReportText,
  shots: Promise<PdfPicture[]>,
  sliceMs = kSliceMs,
): Promise<jsPDF> {
  const w = new Writer(new PDF({ unit: "mm", format: "a4" }));
  const steps = textParts(w, r);
  let since = performance.now();
  while (!steps.next().done) {
    if (performance.now() - since >= sliceMs) {
      await pause();
      since = performance.now();
    }
  }
  lastParts(w, await shots, r.today);
  return w.doc;
}
