import { configure, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../../components/shell/Toasts";
import { fakeTransport, rejecting, type FakeTransport } from "../../../test/fakeTransport";
import { ShareExportDialog } from "./ShareExportDialog";
import { htmlPage, shareMarkdown, shortDate } from "./shareDocument";

// Rendering the dialogs and panels in the document model is slow on a busy machine: these
// limits are for waiting, never for timing.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

const input = {
  itemId: "lec-9",
  title: "Team Sync!",
  summary: "We **agreed** on `v2`.",
  transcript: "[00:01] Ada: hello <script>x</script>",
  actionItems: [{ task: "Ship v2" }],
  decisions: [] as string[],
  questions: [] as string[],
};
const md = () =>
  shareMarkdown(
    { title: input.title, summary: input.summary, transcript: input.transcript, extract: { action_items: input.actionItems, key_decisions: [], key_questions: [] } },
    shortDate(),
  );
const kNoDialog = "native dialogs need the desktop windows";
const kPage = "<!DOCTYPE html><html><body><h1>Magic</h1><script>1</script></body></html>";

let t: FakeTransport;
let clicks: HTMLAnchorElement[];

beforeEach(() => {
  t = fakeTransport();
  t.on("plugin:dialog|save", (args: Record<string, unknown>) => `/home/ada/out/${String(args.defaultPath)}`);
  t.on("save_text_file", (args: Record<string, unknown>) => args.path);
  t.on("generate_magic_link_html", kPage);
  t.on("plugin:opener|open_url", null);
  clicks = [];
  document.addEventListener("click", onDownload, true);
  URL.createObjectURL = vi.fn(() => "blob:x");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  document.removeEventListener("click", onDownload, true);
});

// A download is a click on a link with a file name; the test keeps it and stops it.
function onDownload(e: MouseEvent) {
  const a = e.target;
  if (a instanceof HTMLAnchorElement && a.hasAttribute("download")) {
    clicks.push(a);
    e.preventDefault();
  }
}

function show() {
  return render(
    <ToastProvider>
      <ShareExportDialog open onClose={() => {}} {...input} />
    </ToastProvider>,
  );
}
const card = (name: string) => within(screen.getByRole("group", { name }));
const toast = (text: string) => screen.findByText(text, { selector: "[role=status] *" });
const sent = (cmd: string) => t.sent.filter((s) => s.cmd === cmd).map((s) => s.args);

describe("saving a file", () => {
  const cases: [string, string, string, () => string, string, string | null][] = [
    ["Markdown", "Export Markdown File", "team_sync_.md", md, "Exported Markdown file successfully!", "Open File"],
    ["HTML", "Export as HTML", "team_sync_.html", () => htmlPage("Team Sync!", md()), "HTML exported!", null],
    ["page", "LUMORA Magic Link", "magic_link_team_sync_.html", () => kPage, "Magic Link exported successfully!", "Open"],
  ];
  it.each(cases)("%s: the dialog, then save_text_file with the exact text", async (_n, name, file, text, success, action) => {
    show();
    fireEvent.click(card(name).getByText("Save"));
    await toast(success);
    const dialog = sent("plugin:dialog|save")[0];
    expect(dialog.defaultPath).toBe(file);
    expect(sent("save_text_file")).toEqual([{ path: `/home/ada/out/${file}`, content: text() }]);
    const shown = screen.getByText(success).closest("[role=status]") as HTMLElement;
    expect(within(shown).queryByRole("button", { name: action ?? "none" }) !== null).toBe(action !== null);
    expect(clicks).toEqual([]);
  });

  it("JSON: the dialog's title and filter, the data with the export time", async () => {
    show();
    fireEvent.click(card("Export as JSON").getByText("Save"));
    await toast("JSON exported!");
    expect(sent("plugin:dialog|save")).toEqual([{ title: "Export JSON", defaultPath: "team_sync_.json", filters: [{ name: "JSON", extensions: ["json"] }] }]);
    const data = JSON.parse(String(sent("save_text_file")[0].content));
    expect(data).toMatchObject({ title: "Team Sync!", summary: input.summary, actionItems: [{ task: "Ship v2" }], keyDecisions: [], openQuestions: [], transcript: input.transcript });
  });

  it("a cancelled dialog does nothing", async () => {
    t.on("plugin:dialog|save", null);
    show();
    fireEvent.click(card("Export Markdown File").getByText("Save"));
    await waitFor(() => expect(sent("plugin:dialog|save")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent("save_text_file")).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
    expect(clicks).toEqual([]);
  });

  it("a failed write shows the failure toast and offers no download", async () => {
    t.on("save_text_file", rejecting("Permission denied"));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    show();
    fireEvent.click(card("Export Markdown File").getByText("Save"));
    await toast("Failed to export markdown file.");
    expect(clicks).toEqual([]);
    expect(logged.mock.calls.flat().join(" ")).toContain("Permission denied");
  });

  it("without a dialog (a browser) the text is downloaded under its default name", async () => {
    t.on("plugin:dialog|save", rejecting(kNoDialog));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    show();
    fireEvent.click(card("Export as HTML").getByText("Save"));
    await toast("HTML exported!");
    expect(clicks.map((a) => a.download)).toEqual(["team_sync_.html"]);
    expect(sent("save_text_file")).toEqual([]);
  });
});

describe("previews", () => {
  it("the page is fetched once and reused by Save and Export Now; its frame only runs scripts", async () => {
    show();
    fireEvent.click(card("LUMORA Magic Link").getByText("Preview"));
    const frame = await screen.findByTitle("Magic Link");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("srcdoc")).toBe(kPage);
    expect(screen.getByTestId("preview-badge").textContent).toBe("Interactive Magic Link");
    fireEvent.click(screen.getByText("Export Now"));
    await toast("Magic Link exported successfully!");
    fireEvent.click(screen.getByLabelText("Back"));
    fireEvent.click(card("LUMORA Magic Link").getByText("Save"));
    await waitFor(() => expect(sent("save_text_file")).toHaveLength(2));
    expect(sent("generate_magic_link_html")).toEqual([{ lectureId: "lec-9" }]);
    expect(sent("save_text_file").map((s) => s.content)).toEqual([kPage, kPage]);
  });

  it("a failed page preview shows its toast and returns to the options", async () => {
    t.on("generate_magic_link_html", rejecting("Internal error: Lecture not found"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    show();
    fireEvent.click(card("LUMORA Magic Link").getByText("Preview"));
    await toast("Failed to generate Magic Link preview");
    expect(screen.getByText("Premium Export")).toBeTruthy();
  });

  it("Markdown renders markup as text, bold and code as elements", () => {
    show();
    fireEvent.click(card("Export Markdown File").getByText("Preview"));
    const rendered = screen.getByTestId("rendered-markdown");
    expect(rendered.querySelector("strong")?.textContent).toBe("agreed");
    expect(rendered.querySelector("code")?.textContent).toBe("v2");
    expect(rendered.querySelector("script")).toBeNull();
    expect(rendered.textContent).toContain("<script>x</script>");
    expect(rendered.querySelector("input[type=checkbox][disabled]")).toBeTruthy();
  });
});

describe("mail and PDF", () => {
  it("Share via Email opens the mailto address through the opener", async () => {
    show();
    fireEvent.click(card("Share via Email").getByText("Open"));
    await waitFor(() => expect(sent("plugin:opener|open_url")).toHaveLength(1));
    const url = String(sent("plugin:opener|open_url")[0].url);
    expect(url.startsWith("mailto:?subject=Meeting%20Notes%3A%20Team%20Sync!&body=%23%20Team%20Sync!")).toBe(true);
  });

  it("the simple PDF of a long transcript spans two pages and is saved as title.pdf", async () => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => {
      blobs.push(b);
      return "blob:pdf";
    });
    render(
      <ToastProvider>
        <ShareExportDialog open onClose={() => {}} {...input} transcript={Array.from({ length: 80 }, (_, i) => `line ${i}`).join("\n")} />
      </ToastProvider>,
    );
    fireEvent.click(card("Export as PDF").getByText("Save"));
    // The first load of the PDF library takes a while.
    await screen.findByText("PDF exported successfully!", { selector: "[role=status] *" }, { timeout: 15_000 });
    expect(clicks.map((a) => a.download)).toEqual(["Team Sync!.pdf"]);
    const pdf = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]);
    });
    expect(pdf.startsWith("%PDF-")).toBe(true);
    expect(pdf.match(/\/Type \/Page\b(?!s)/g)).toHaveLength(2);
  });
});
