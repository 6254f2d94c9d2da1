import { configure, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { jsPDF } from "jspdf";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../../components/shell/Toasts";
import type { Screenshot } from "../../../lib/api";
import { fakeTransport, rejecting, type FakeTransport } from "../../../test/fakeTransport";
import type { WorkspaceItem } from "../items";
import { NotePdfExportDialog, kLastPdfDirKey, screenshotPath } from "./NotePdfExportDialog";
import { layoutReport, layoutReportInSlices, type PdfReport } from "./notePdf";
import { base64Bytes } from "./pdfText";

// Rendering the dialogs and panels in the document model is slow on a busy machine: these
// limits are for waiting, never for timing.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

// A 1×1 PNG.
const kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const item: WorkspaceItem = {
  id: "m1",
  title: "Q3: Plan/2 \u{1F680}",
  content: "<p>Agenda</p>",
  tags: ["meeting", "folder:f1"],
  folderId: "f1",
  isPinned: false,
  isMeeting: true,
  createdAt: Date.UTC(2026, 0, 5, 9, 30),
  updatedAt: 0,
  meetingDurationMs: 3_723_000,
};
const shot = (n: number, filePath = `keyframes/k${n}.png`): Screenshot => ({ id: `s${n}`, filePath, capturedAt: item.createdAt + n * 1000, isKeyFrame: true });

let t: FakeTransport;
beforeEach(() => {
  localStorage.clear();
  t = fakeTransport();
  t.on("plugin:path|resolve_directory", (a: Record<string, unknown>) => (a.directory === "download" ? "/home/ada/Downloads" : "/home/ada/Documents"));
  t.on("storage_get_layout", { root: "/srv/L", data: "/srv/L/Data" });
  t.on("read_file_as_base64", kPng);
  t.on("save_pdf_base64", (a: Record<string, unknown>) => a.path);
  t.on("open_file_path", null);
});
afterEach(cleanup);

function show(props: Partial<{ summary: string; transcript: string; screenshots: Screenshot[]; item: WorkspaceItem }> = {}) {
  const onClose = vi.fn();
  render(
    <ToastProvider>
      <NotePdfExportDialog
        open
        onClose={onClose}
        item={props.item ?? item}
        folderName="Work"
        summary={props.summary ?? "# Sum"}
        transcript={props.transcript ?? "[00:01] Ada: hi"}
        screenshots={props.screenshots ?? [shot(1)]}
      />
    </ToastProvider>,
  );
  return onClose;
}
const sent = (cmd: string) => t.sent.filter((s) => s.cmd === cmd).map((s) => s.args);
const toast = (text: string) => screen.findByText(text, { selector: "[role=status] *" }, { timeout: 15_000 });
const destination = () => screen.getByTestId("pdf-destination");

describe("opening", () => {
  const cases: [string, string | null, boolean, boolean, string][] = [
    ["the last chosen folder", "/mnt/reports", true, true, "/mnt/reports"],
    ["else the download folder", null, true, true, "/home/ada/Downloads"],
    ["else the documents folder", null, false, true, "/home/ada/Documents"],
    ["else none", null, false, false, "Choose destination folder..."],
  ];
  it.each(cases)("destination: %s", async (_n, stored, downloads, documents, shown) => {
    if (stored) localStorage.setItem(kLastPdfDirKey, stored);
    t.on("plugin:path|resolve_directory", (a: Record<string, unknown>) => {
      if (a.directory === "download" && downloads) return "/home/ada/Downloads";
      if (a.directory === "document" && documents) return "/home/ada/Documents";
      throw "the folder is unknown";
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    show();
    await waitFor(() => expect(destination().textContent).toBe(shown));
    expect(localStorage.getItem(kLastPdfDirKey)).toBe(stored);
  });

  it("names the file after the title and focuses it", async () => {
    show();
    const field = screen.getByPlaceholderText("Meeting_Notes") as HTMLInputElement;
    expect(field.value).toBe("Q3_ Plan_2 \u{1F680}");
    await waitFor(() => expect(document.activeElement).toBe(field));
    expect(field.selectionEnd).toBe(field.value.length);
  });

  const boxes: [string, Parameters<typeof show>[0], string[]][] = [
    ["everything", {}, ["Summary", "Action items", "Notes", "Transcript", "Screenshots (1)"]],
    ["no summary, no screenshots", { summary: " ", screenshots: [] }, ["Notes", "Transcript"]],
    ["an empty note only", { summary: "", transcript: "", screenshots: [], item: { ...item, content: "<p></p>" } }, []],
  ];
  it.each(boxes)("include boxes: %s", (_n, props, labels) => {
    show(props);
    expect(screen.queryAllByRole("checkbox").map((b) => b.parentElement!.textContent)).toEqual(labels);
    expect(screen.queryByText("Include") !== null).toBe(labels.length > 0);
  });
});

describe("export", () => {
  it("writes through save_pdf_base64, names the answered path, opens it and closes", async () => {
    t.on("save_pdf_base64", () => "/home/ada/Downloads/Q3_ Plan_2.pdf");
    const onClose = show({ screenshots: [shot(1), shot(2, "/srv/L/Data/keyframes/k2.jpg"), shot(3, "keyframes/k3.gif")] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const field = screen.getByPlaceholderText("Meeting_Notes");
    fireEvent.change(field, { target: { value: " Q3: Plan/2 " } });
    await waitFor(() => expect(destination().textContent).toBe("/home/ada/Downloads"));
    fireEvent.click(screen.getByText("Export PDF"));
    await toast("Exported successfully to: /home/ada/Downloads/Q3_ Plan_2.pdf");
    const [save] = sent("save_pdf_base64");
    expect(save.path).toBe("/home/ada/Downloads/Q3_ Plan_2.pdf");
    expect(String(save.base64Content)).toMatch(/^data:application\/pdf;filename=[^,]*;base64,JVBERi0/);
    expect(sent("read_file_as_base64")).toEqual([{ path: "/srv/L/Data/keyframes/k1.png" }, { path: "/srv/L/Data/keyframes/k2.jpg" }]);
    await waitFor(() => expect(sent("open_file_path")).toEqual([{ path: "/home/ada/Downloads/Q3_ Plan_2.pdf" }]));
    expect(onClose).toHaveBeenCalled();
  });

  it("a failed write shows the program's text, keeps the dialog and downloads nothing", async () => {
    t.on("save_pdf_base64", rejecting("Path must be absolute"));
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, "click");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onClose = show();
    await waitFor(() => expect(destination().textContent).toBe("/home/ada/Downloads"));
    fireEvent.click(screen.getByText("Export PDF"));
    await toast("PDF Export Failed: Path must be absolute");
    expect(onClose).not.toHaveBeenCalled();
    expect(clicked).not.toHaveBeenCalled();
    expect(sent("open_file_path")).toEqual([]);
  });

  it("without a destination asks for one and writes nothing", async () => {
    t.on("plugin:path|resolve_directory", rejecting("the folder is unknown"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    show();
    await waitFor(() => expect(sent("plugin:path|resolve_directory")).toHaveLength(2));
    fireEvent.click(screen.getByText("Export PDF"));
    await toast("Please select a destination folder.");
    expect(sent("save_pdf_base64")).toEqual([]);
  });

  it("Escape does nothing while exporting; Change keeps the chosen folder", async () => {
    let finish: (path: string) => void = () => {};
    t.on("save_pdf_base64", () => new Promise((resolve) => (finish = resolve)));
    t.on("plugin:dialog|open", "/mnt/out");
    const onClose = show();
    fireEvent.click(screen.getByText("Change"));
    await waitFor(() => expect(destination().textContent).toBe("/mnt/out"));
    expect(sent("plugin:dialog|open")[0]).toMatchObject({ title: "Select PDF Destination Folder", directory: true });
    expect(localStorage.getItem(kLastPdfDirKey)).toBe("/mnt/out");
    fireEvent.click(screen.getByText("Export PDF"));
    await screen.findByText("Exporting...", {}, { timeout: 15_000 });
    await waitFor(() => expect(sent("save_pdf_base64")).toHaveLength(1));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    finish("/mnt/out/x.pdf");
    await toast("Exported successfully to: /mnt/out/x.pdf");
    expect(sent("save_pdf_base64")[0].path).toBe("/mnt/out/Q3_ Plan_2 \u{1F680}.pdf");
  });
});

it("relative screenshot paths lie in the data folder", () => {
  expect(screenshotPath("keyframes/a.png", "/srv/L/Data/")).toBe("/srv/L/Data/keyframes/a.png");
  expect(screenshotPath("/abs/a.png", "/srv/L/Data")).toBe("/abs/a.png");
  expect(screenshotPath("keyframes/a.png", null)).toBe("keyframes/a.png");
});

describe("report layout", () => {
  const report = (part: Partial<PdfReport>): PdfReport => ({
    item,
    folderName: "Work",
    summary: "",
    transcript: "",
    notes: "",
    pictures: [],
    actionItems: true,
    discussion: true,
    today: new Date(Date.UTC(2026, 0, 6)),
    ...part,
  });
  const pdfText = (doc: jsPDF) => doc.output();
  const pages = (doc: jsPDF) => doc.getNumberOfPages();

  it("prints header, cleaned Markdown summary without asterisks, and a footer on every page", () => {
    const long = Array.from({ length: 120 }, (_, i) => `[Speaker ${i % 3}]: line \u201Cnumber\u201D ${i}`).join("\n");
    const doc = layoutReport(jsPDF, report({ summary: "# **Overview**\n- [x] Done \u2705\n- bullet\nPara one\npara two", transcript: long }));
    const text = pdfText(doc);
    expect(text).toContain("(LUMORA INTELLIGENCE)");
    expect(text).toContain("(Q3: Plan/2)");
    expect(text).toContain("(DURATION:)");
    expect(text).toContain("(1h 2m 3s)");
    expect(text).toContain("(#meeting)");
    expect(text).toContain("(OVERVIEW)");
    expect(text).toContain("(Done)");
    expect(text).toContain("(Para one para two)");
    expect(text).toContain('(line "number" 0)');
    expect(text).not.toContain("Speaker");
    expect(text).not.toMatch(/\(\*\*|\*\*\)/);
    const total = pages(doc);
    expect(total).toBeGreaterThanOrEqual(2);
    for (let n = 1; n <= total; n++) expect(text).toContain(`(Page ${n} of ${total})`);
  });

  it("lays an odd number of pictures two per row and leaves unreadable ones out", () => {
    const pic = (data: string | null, n: number) => ({
      data: data === null ? null : base64Bytes(data),
      format: "PNG" as const,
      capturedAt: item.createdAt + n * 1000,
    });
    const doc = layoutReport(jsPDF, report({ pictures: [pic(kPng, 1), pic(null, 2), pic(kPng, 3), pic(kPng, 4)] }));
    const text = pdfText(doc);
    expect(text).toContain("(CAPTURED VISUAL KEYFRAMES \\(4\\))");
    expect(text).toContain("(Keyframe 1 - ");
    expect(text).not.toContain("(Keyframe 2 - ");
    expect(text).toContain("(Keyframe 4 - ");
    expect(text.match(/\/Subtype \/Image/g)?.length).toBeGreaterThanOrEqual(1);
  });

  it("drawn in slices, with the pictures arriving later, the document is the same", async () => {
    const pic = (n: number) => ({ data: base64Bytes(kPng), format: "PNG" as const, capturedAt: item.createdAt + n * 1000 });
    const long = Array.from({ length: 300 }, (_, i) => `[Speaker ${i % 3}]: line ${i} of the meeting`).join("\n");
    const notes = "<h1>Agenda</h1><ul><li><p>First</p></li></ul><ul data-type=\"taskList\"><li data-type=\"taskItem\" data-checked=\"true\"><p>Done</p></li></ul>";
    const { pictures, ...text } = report({ summary: "# Sum\n- a\n- [ ] b\n---\nPara", notes, transcript: long, pictures: [pic(1), pic(2), pic(3)] });
    // The creation time and the file id differ between two documents.
    const body = (doc: jsPDF) => doc.output().replace(/\/CreationDate \(D:[^)]*\)/, "").replace(/\/ID \[[^\]]*\]/, "");
    let arrive: (p: typeof pictures) => void = () => {};
    const later = new Promise<typeof pictures>((resolve) => (arrive = resolve));
    const sliced = layoutReportInSlices(jsPDF, text, later, 0);
    await new Promise((resolve) => setTimeout(resolve, 0));
    arrive(pictures);
    const doc = await sliced;
    const whole = layoutReport(jsPDF, { ...text, pictures });
    expect(doc.getNumberOfPages()).toBe(whole.getNumberOfPages());
    expect(doc.getNumberOfPages()).toBeGreaterThanOrEqual(3);
    expect(body(doc)).toBe(body(whole));
  });

  it("prints a structured summary with its parts", () => {
    const summary = JSON.stringify({
      executive_summary: "All good.",
      key_takeaways: ["Ship it"],
      discussion_points: [{ topic: "Budget", timestamp: "01:02", details: "Tight." }],
      action_items: [{ task: "Send deck", owner: "Ada", due_date: "Fri", timestamp: "03:04" }, { task: "Mine", owner: "Me" }],
      key_decisions: [{ decision: "Go", timestamp: "05:06" }],
    });
    const text = pdfText(layoutReport(jsPDF, report({ summary })));
    for (const piece of ["(EXECUTIVE SUMMARY)", "(Ship it)", "(Budget)", "(01:02)", "([03:04] Send deck - @Ada \\(Due: Fri\\))", "(Mine)", "([05:06] Go)"])
      expect(text).toContain(piece);
    const without = pdfText(layoutReport(jsPDF, report({ summary, actionItems: false, discussion: false })));
    expect(without).not.toContain("(Budget)");
    expect(without).not.toContain("Send deck");
  });

  it("an emoji-only title prints an empty title line with badge and metadata", () => {
    const text = pdfText(layoutReport(jsPDF, report({ item: { ...item, title: "\u{1F680}\u{1F4CB}" } })));
    expect(text).toContain("(LUMORA INTELLIGENCE)");
    expect(text).toContain("(DATE & TIME:)");
    expect(text).not.toContain("Untitled Meeting");
  });
});
