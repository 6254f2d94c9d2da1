// The item view's two export dialogs against the real program, on one seeded meeting with a
// Markdown summary, a screenshot under an absolute path (Data/screenshots) and one under a
// relative one (keyframes/, written by `save_keyframe`), notes and a transcript of a few pages.
// The file dialogs, which the headless program has none of, are answered inside the page's
// bridge socket; everything else goes to the program, which writes the files.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerDialogs } from "../fixtures/nativeDialogs";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/realProgram";
import { screen } from "../fixtures/screens";

test.use({ seed: ["lectures=1", "folders=0", "tags=0", "summaries=1", "screenshots=1"] });

const kMeeting = "lecture-00000";
// A 2×2 PNG.
const kPng =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";
// Typographic quotes, a dash, an ellipsis, a pictograph and a letter outside ASCII: the PDF's
// built-in font prints none of them, so the report prints them plain or not at all.
const kFancy = "Plan \u201Cship it\u201D \u2014 now\u2026 \u{1F680} na\u00EFve";
const kFancyPlain = 'Plan "ship it" - now... na ve';
const kLines = 120;

test.beforeAll(async ({ program }) => {
  const created = Date.parse(JSON.parse(await program.invoke("lectures_get", { id: kMeeting })).createdAt);
  await program.invoke("save_keyframe", { input: { lectureId: kMeeting, timestampMs: created + 65_000, imageBase64: kPng } });
  const lines = [`[Speaker 1]: ${kFancy}`, ...Array.from({ length: kLines - 1 }, (_, i) => `[Speaker ${(i % 3) + 1}]: Line ${i + 2} of the budget review.`)];
  await program.invoke("transcript_append", { lectureId: kMeeting, text: lines.join("\n") });
  await program.invoke("notes_update", { lectureId: kMeeting, content: "<h2>Agenda</h2><ul><li><p>Budget \u201CQ3\u201D</p></li></ul>" });
});

function pdfText(file: string): string {
  return execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
}

test("PDF export: a failed write keeps the dialog open; then the file is written with every page laid out and the text cleaned", async ({ open, program }) => {
  // Two reports laid out in the page (the first one's write fails) and three poppler reads.
  test.slow();
  // Pages in a browser may have files written only below the user's folders (Documents and
  // the like), so both choices lie in Documents.
  const out = join(program.documents, "pdf-out");
  mkdirSync(out, { recursive: true });
  // A folder under a plain file: the program cannot write there.
  writeFileSync(join(program.documents, "blocker"), "");
  const blocked = join(program.documents, "blocker", "reports");
  const folders = [blocked, out];
  let dialogs: Awaited<ReturnType<typeof answerDialogs>> | null = null;
  const page = await open(`/notes?noteId=${kMeeting}`, signedInStorage(), {
    beforeLoad: async (p) => {
      dialogs = await answerDialogs(p, () => folders.shift() ?? null);
    },
  });
  const downloads: string[] = [];
  page.on("download", (d) => downloads.push(d.suggestedFilename()));
  await page.getByRole("button", { name: "Export as PDF" }).click();
  const dialog = page.getByRole("dialog", { name: "Export as PDF" });
  // The program's download folder is the first default.
  const downloadsFolder = JSON.parse(await program.invoke("plugin:path|resolve_directory", { directory: "download" }));
  await expect(dialog.getByTestId("pdf-destination")).toHaveText(downloadsFolder);
  await expect(dialog.getByText("Screenshots (2)")).toBeVisible();
  await dialog.getByPlaceholder("Meeting_Notes").fill("Budget review");
  await screen(page, "pdf-dialog");

  await dialog.getByRole("button", { name: "Change" }).click();
  await expect(dialog.getByTestId("pdf-destination")).toHaveText(blocked);
  expect(dialogs!.asked[0]).toEqual({
    cmd: "plugin:dialog|open",
    args: { title: "Select PDF Destination Folder", defaultPath: downloadsFolder, directory: true, multiple: false },
  });
  const failure = await program
    .invoke("save_pdf_base64", { path: join(blocked, "probe.pdf"), base64Content: "data:application/pdf;base64,JVBERi0=" })
    .catch((e) => String(e.stdout).trim());
  await dialog.getByRole("button", { name: "Export PDF" }).click();
  await expect(page.getByText(`PDF Export Failed: ${failure}`)).toBeVisible();
  await expect(dialog).toBeVisible();

  await dialog.getByRole("button", { name: "Change" }).click();
  await expect(dialog.getByTestId("pdf-destination")).toHaveText(out);
  expect(await page.evaluate(() => localStorage.getItem("last_pdf_export_dir"))).toBe(out);
  const file = join(out, "Budget review.pdf");
  await dialog.getByRole("button", { name: "Export PDF" }).click();
  await expect(page.getByText(`Exported successfully to: ${file}`)).toBeVisible();
  await expect(dialog).toBeHidden();
  expect(downloads).toEqual([]);
  expect(readdirSync(out)).toEqual(["Budget review.pdf"]);

  // Every page the layout made is in the file, A4, with its footer.
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)?.[1]);
  expect(pages).toBeGreaterThanOrEqual(3);
  expect(info).toMatch(/^Page size:\s+595\.2\d x 841\.8\d pts \(A4\)$/m);
  const text = pdfText(file);
  const footers = [...text.matchAll(/Page (\d+) of (\d+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  expect(footers).toEqual(Array.from({ length: pages }, (_, i) => [i + 1, pages]));
  // Both screenshots embedded (their transparency masks aside).
  const images = execFileSync("pdfimages", ["-list", file], { encoding: "utf8" }).split("\n").filter((l) => /^\s*\d+\s+\d+\s+image\b/.test(l));
  expect(images).toHaveLength(2);
  expect(text).toContain("Keyframe 2 - ");
  // The text as the built-in font prints it, in order: the summary, the notes, the transcript.
  const order = ["OVERVIEW", "The recording opens at [0:01] with the test card.", "MEETING NOTES & AGENDA", 'Budget "Q3"', "MEETING TRANSCRIPT", kFancyPlain, `Line ${kLines} of the budget review.`, "CAPTURED VISUAL KEYFRAMES (2)"];
  const at = order.map((t) => text.indexOf(t));
  expect(at.every((i) => i >= 0), `${order.filter((_, k) => at[k] < 0).join(" | ")} missing`).toBe(true);
  expect([...at].sort((a, b) => a - b)).toEqual(at);
  for (const raw of ["\u201C", "\u201D", "\u2014", "\u2026", "\u{1F680}", "\u00EF"]) expect(text).not.toContain(raw);
  expect(text).not.toContain("[Speaker");
});

test("share: each preview, and the four files written exactly as the dialog shows them", async ({ open, program }) => {
  // Five previews, four saves and six screenshots.
  test.slow();
  const out = join(program.documents, "share-out");
  mkdirSync(out, { recursive: true });
  let dialogs: Awaited<ReturnType<typeof answerDialogs>> | null = null;
  const page = await open(`/notes?noteId=${kMeeting}`, signedInStorage(), {
    beforeLoad: async (p) => {
      await p.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: program.origin });
      dialogs = await answerDialogs(p, (_cmd, args) => join(out, String(args.defaultPath)));
    },
  });
  const title = JSON.parse(await program.invoke("lectures_get", { id: kMeeting })).title as string;
  const base = title.replace(/[^A-Za-z0-9]/gu, "_").toLowerCase();
  await page.getByRole("button", { name: "Push to Integrations (Slack, Notion, Local Folder, Email)" }).click();
  const dialog = page.getByRole("dialog", { name: "Share & Export" });
  await screen(page, "share-options");
  await dialog.getByRole("group", { name: "Copy as Markdown" }).getByRole("button", { name: "Copy" }).click();
  await expect(dialog.getByRole("button", { name: "Copied!" })).toBeVisible();
  const markdown = await page.evaluate(() => navigator.clipboard.readText());

  const shown: Record<string, string> = {};
  for (const [card, badge, shot, toast] of [
    ["Export Markdown File", "Markdown (.md)", "markdown", "Exported Markdown file successfully!"],
    ["Export as PDF", "PDF Document", "pdf", null],
    ["Export as HTML", "HTML Page", "html", "HTML exported!"],
    ["Export as JSON", "JSON Data", "json", "JSON exported!"],
    ["LUMORA Magic Link", "Interactive Magic Link", "page", "Magic Link exported successfully!"],
  ] as const) {
    await dialog.getByRole("group", { name: card }).getByRole("button", { name: "Preview" }).click();
    await expect(dialog.getByTestId("preview-badge")).toHaveText(badge);
    if (shot === "html" || shot === "json") shown[shot] = (await dialog.getByTestId("preview-source").textContent()) ?? "";
    if (shot === "page") {
      const frame = dialog.locator("iframe");
      await expect(frame).toHaveAttribute("sandbox", "allow-scripts");
      shown.page = (await frame.getAttribute("srcdoc")) ?? "";
      await expect(page.frameLocator("iframe").getByText("Interactive Transcript")).toBeVisible();
    }
    if (shot === "markdown") await expect(dialog.getByText("The recording opens at [0:01] with the test card.")).toBeVisible();
    await screen(page, `share-preview-${shot}`);
    if (toast) {
      await dialog.getByRole("button", { name: "Export Now" }).click();
      await expect(page.getByText(toast)).toBeVisible();
    }
    await dialog.getByRole("button", { name: "Back" }).click();
  }

  const files: Record<string, string> = {
    markdown: `${base}.md`,
    html: `${base}.html`,
    json: `${base}.json`,
    page: `magic_link_${base}.html`,
  };
  expect(dialogs!.asked).toEqual([
    { cmd: "plugin:dialog|save", args: { title: "Export Markdown", defaultPath: files.markdown, filters: [{ name: "Markdown", extensions: ["md"] }] } },
    { cmd: "plugin:dialog|save", args: { title: "Export HTML", defaultPath: files.html, filters: [{ name: "HTML", extensions: ["html"] }] } },
    { cmd: "plugin:dialog|save", args: { title: "Export JSON", defaultPath: files.json, filters: [{ name: "JSON", extensions: ["json"] }] } },
    { cmd: "plugin:dialog|save", args: { title: "Export Magic Link", defaultPath: files.page, filters: [{ name: "HTML", extensions: ["html"] }] } },
  ]);
  expect(readdirSync(out).sort()).toEqual(Object.values(files).sort());
  const written = (kind: string) => readFileSync(join(out, files[kind]), "utf8");
  expect(written("markdown")).toBe(markdown);
  expect(written("html")).toBe(shown.html);
  // The JSON carries the time of its making: the saved one was made after the preview.
  const at = (json: string) => JSON.parse(json).exportedAt as string;
  expect(Date.parse(at(written("json")))).toBeGreaterThanOrEqual(Date.parse(at(shown.json)));
  expect(written("json").replace(at(written("json")), "")).toBe(shown.json.replace(at(shown.json), ""));
  expect(written("page")).toBe(shown.page);

  // What the texts hold comes from the program.
  const summary = JSON.parse(await program.invoke("summary_get", { lectureId: kMeeting })) as string;
  expect(markdown.startsWith(`# ${title}\n`)).toBe(true);
  expect(markdown).toContain(`## Summary\n\n${summary}\n`);
  expect(markdown).toContain(`[Speaker 1]: ${kFancy}`);
  expect(JSON.parse(written("json"))).toMatchObject({ title });
  expect(written("html")).toMatch(/<h2 [^>]*>Summary<\/h2>/);
  expect(written("html")).toContain("Plan \u201Cship it\u201D");
  expect(written("page")).toMatch(/^<!DOCTYPE html>/i);
  expect(existsSync(join(out, `${title}.pdf`))).toBe(false);
});
