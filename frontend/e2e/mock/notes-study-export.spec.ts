// The item view's Study and Chat panels, the notes list's floating assistant and the two export
// dialogs in the browser against a scripted bridge: the PDF library loads under the page's
// policy, the share page's preview frame, and screenshots of each state for a person to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";
import { kHour, meeting, note, workspace } from "../fixtures/notes";
import { screenshotDir } from "../fixtures/realProgram";

const now = Date.now();
// A 1×1 PNG.
const kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

function shot(page: Page, name: string) {
  mkdirSync(screenshotDir, { recursive: true });
  return page.screenshot({ path: join(screenshotDir, `mock-${name}.png`) });
}

const cards = [
  { id: "c1", question: "What divides cells?", answer: "Mitosis", difficulty: "medium" },
  { id: "c2", question: "Powerhouse of the cell?", answer: "Mitochondria", difficulty: "easy" },
];
const quiz = [
  { id: "q1", type: "mcq", question: "Capital of France?", answerKey: "B", options: '["Lyon","Paris","Nice"]' },
  { id: "q2", type: "fill_blank", question: "The sky is ___", answerKey: "blue", options: "null", explanation: "Rayleigh scattering." },
];

test("study: practice, deck and quiz by keyboard and mouse", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now, { title: "Biology" })] });
  bridge.on("transcript_get", "[S1]: Cells divide by mitosis.");
  bridge.on("flashcards_list", cards);
  bridge.on("quiz_list", quiz);
  bridge.on("flashcards_review", null);
  const page = await open("/notes?noteId=m1&cardId=c2", { storage: signedInStorage() });
  await expect(page.getByText("Card 2 of 2")).toBeVisible();
  await expect(page.getByText("Matching Search")).toBeVisible();
  await page.keyboard.press("Space");
  await expect(page.getByText("Mitochondria")).toBeVisible();
  await shot(page, "study-practice");
  await page.keyboard.press("3");
  await expect(page.getByText("Deck Complete!")).toBeVisible();
  expect(bridge.sent("flashcards_review")).toEqual([{ id: "c2", rating: 4 }]);
  await page.getByRole("button", { name: "View All Cards" }).click();
  await expect(page.getByTestId("deck-card")).toHaveCount(2);
  await shot(page, "study-deck");
  await page.getByRole("button", { name: /^Quiz/ }).click();
  await page.getByRole("button", { name: /Paris/ }).click();
  await page.getByPlaceholder("Type the missing word(s)...").fill("Blue!");
  await page.getByRole("button", { name: "Check Answer" }).click();
  await expect(page.getByTestId("quiz-score")).toContainText("2 of 2 answered2/2 Correct (100%)");
  await shot(page, "study-quiz");
});

test("assistant: the Chat panel and the list's floating panel", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", now, { title: "Plan", content: "<p>Ship</p>" })], lectures: [meeting("m1", now - kHour)] });
  bridge.on("send_global_memory_chat", "## Summary\n- **Ship** it <b>now</b>");
  const page = await open("/notes?noteId=n1&tab=chat", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Summarize note" }).click();
  await expect(page.getByText("<b>now</b>", { exact: false })).toBeVisible();
  expect(bridge.sent("send_global_memory_chat")).toEqual([{ prompt: 'Provide a comprehensive executive summary of this note: "Plan".', history: [] }]);
  await shot(page, "assistant-tab");
  await page.getByRole("button", { name: "Insert to Note" }).click();
  await expect(page.getByRole("tab", { selected: true })).toHaveAccessibleName("Notes");
  await expect(page.getByRole("textbox", { name: "Note" })).toContainText("**Ship** it <b>now</b>");

  await page.goto("/notes");
  await page.getByPlaceholder("Ask AI about your notes...").fill("What is due?");
  await page.keyboard.press("Enter");
  const panel = page.getByTestId("assistant-panel");
  await expect(panel.getByText("Summary")).toBeVisible();
  const box = await panel.boundingBox();
  expect(box && Math.round(box.width)).toBe(440);
  await shot(page, "assistant-floating");
});

test("PDF export: the report is laid out in the browser and written by the program", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now, { title: "Q3: Plan/2", durationMs: 3_723_000 })] });
  bridge.on("transcript_get", "[S1]: First line \u201Cquoted\u201D \u{1F680}\n[S2]: Second line");
  bridge.on("summary_get", "# Overview\n- [x] Done\nJoined\nparagraph");
  bridge.on("screenshots_get", [
    { id: "s1", filePath: "keyframes/a.png", capturedAt: now, isKeyFrame: true },
    { id: "s2", filePath: "keyframes/b.png", capturedAt: now + 1000, isKeyFrame: true },
    { id: "s3", filePath: "keyframes/c.png", capturedAt: now + 2000, isKeyFrame: true },
  ]);
  bridge.on("storage_get_layout", { root: "/home/ada/L", data: "/home/ada/L/Data" });
  bridge.on("read_file_as_base64", kPng);
  bridge.on("plugin:path|resolve_directory", (a) => (a.directory === "download" ? "/home/ada/Downloads" : "/home/ada/Documents"));
  bridge.on("save_pdf_base64", (a) => a.path);
  bridge.on("open_file_path", null);
  const page = await open("/notes?noteId=m1", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Export as PDF" }).click();
  const dialog = page.getByRole("dialog", { name: "Export as PDF" });
  await expect(dialog.getByTestId("pdf-destination")).toHaveText("/home/ada/Downloads");
  await expect(dialog.getByPlaceholder("Meeting_Notes")).toHaveValue("Q3_ Plan_2");
  await expect(dialog.getByPlaceholder("Meeting_Notes")).toBeFocused();
  await shot(page, "pdf-dialog");
  const downloads: string[] = [];
  page.on("download", (d) => downloads.push(d.suggestedFilename()));
  await dialog.getByRole("button", { name: "Export PDF" }).click();
  await expect(page.getByText("Exported successfully to: /home/ada/Downloads/Q3_ Plan_2.pdf")).toBeVisible();
  const [saved] = bridge.sent("save_pdf_base64");
  expect(saved.path).toBe("/home/ada/Downloads/Q3_ Plan_2.pdf");
  const pdf = Buffer.from(String(saved.base64Content).split(",")[1], "base64").toString("latin1");
  expect(pdf.startsWith("%PDF-")).toBe(true);
  expect(pdf).toContain('(First line "quoted")');
  expect(pdf).toContain("(Keyframe 3 - ");
  expect(bridge.sent("read_file_as_base64").map((a) => a.path).sort()).toEqual(["/home/ada/L/Data/keyframes/a.png", "/home/ada/L/Data/keyframes/b.png", "/home/ada/L/Data/keyframes/c.png"]);
  await expect.poll(() => bridge.sent("open_file_path")).toEqual([{ path: "/home/ada/Downloads/Q3_ Plan_2.pdf" }]);
  await expect(dialog).toBeHidden();
  expect(downloads).toEqual([]);
});

test("share: previews, the page's sandboxed frame, and saving after the dialog", async ({ open, bridge }) => {
  // Five previews with a screenshot each.
  test.slow();
  workspace(bridge, { lectures: [meeting("m1", now, { title: "Team Sync" })] });
  bridge.on("transcript_get", "[S1]: Hello <script>alert(1)</script>");
  bridge.on("summary_get", "We **agreed** on `v2`.\n- [ ] Ship v2");
  bridge.on("generate_magic_link_html", "<!DOCTYPE html><html><body><h1>Magic page</h1></body></html>");
  bridge.on("plugin:dialog|save", (a) => `/home/ada/out/${String(a.defaultPath)}`);
  bridge.on("save_text_file", (a) => a.path);
  bridge.on("plugin:opener|open_url", null);
  const page = await open("/notes?noteId=m1", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Push to Integrations (Slack, Notion, Local Folder, Email)" }).click();
  const dialog = page.getByRole("dialog", { name: "Share & Export" });
  await shot(page, "share-options");
  for (const [card, badge] of [
    ["Export Markdown File", "Markdown (.md)"],
    ["Export as PDF", "PDF Document"],
    ["Export as HTML", "HTML Page"],
    ["Export as JSON", "JSON Data"],
    ["LUMORA Magic Link", "Interactive Magic Link"],
  ] as const) {
    await dialog.getByRole("group", { name: card }).getByRole("button", { name: "Preview" }).click();
    await expect(dialog.getByTestId("preview-badge")).toHaveText(badge);
    if (card === "LUMORA Magic Link") {
      const frame = dialog.locator("iframe");
      await expect(frame).toHaveAttribute("sandbox", "allow-scripts");
      await expect(page.frameLocator("iframe").getByText("Magic page")).toBeVisible();
    }
    await shot(page, `share-preview-${badge.split(" ")[0].toLowerCase()}`);
    if (card === "LUMORA Magic Link") {
      await dialog.getByRole("button", { name: "Export Now" }).click();
      await expect(page.getByText("Magic Link exported successfully!")).toBeVisible();
    }
    await dialog.getByRole("button", { name: "Back" }).click();
  }
  await dialog.getByRole("group", { name: "LUMORA Magic Link" }).getByRole("button", { name: "Save" }).click();
  await expect.poll(() => bridge.sent("save_text_file").length).toBe(2);
  expect(bridge.sent("generate_magic_link_html")).toEqual([{ lectureId: "m1" }]);
  expect(bridge.sent("save_text_file")[0].path).toBe("/home/ada/out/magic_link_team_sync.html");
  await dialog.getByRole("group", { name: "Share via Email" }).getByRole("button", { name: "Open" }).click();
  await expect.poll(() => bridge.sent("plugin:opener|open_url").length).toBe(1);
  expect(String(bridge.sent("plugin:opener|open_url")[0].url)).toMatch(/^mailto:\?subject=Meeting%20Notes%3A%20Team%20Sync&body=/);
});
