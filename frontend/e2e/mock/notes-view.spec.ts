// The note and meeting view against a scripted bridge: the panel the address asks for, the
// header's actions by window width, refresh, copy as Markdown, Record, and the editor (its
// document format, tags, formatting toolbar, stored notes and drafts, live notes).
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";
import { kHour, meeting, note, workspace } from "../fixtures/notes";

const now = Date.now();
const tabs = (page: Page) => page.getByRole("tablist", { name: "Panels" }).getByRole("tab");
const selectedTab = (page: Page) => page.getByRole("tab", { selected: true });
const editor = (page: Page) => page.getByRole("textbox", { name: "Note" });
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

test("the panel comes from the address and the Study tab only with study material", async ({ open, bridge }) => {
  workspace(bridge, {
    notes: [note("n1", now, { title: "Plan" })],
    lectures: [meeting("m1", now - kHour), meeting("m2", now - 2 * kHour)],
  });
  bridge.on("flashcards_list", (args) => (args.lectureId === "m2" ? [{ id: "c1" }] : []));
  const page = await open("/notes?noteId=m1&tab=study", { storage: signedInStorage() });
  await expect(selectedTab(page)).toHaveAccessibleName("Summary");
  await expect(tabs(page)).toHaveCount(4);
  await expect(page.getByTestId("summary-empty")).toBeVisible();

  await page.goto("/notes?noteId=n1&tab=study");
  await expect(selectedTab(page)).toHaveAccessibleName("Notes");
  await editor(page).click();
  await page.keyboard.type("Newton's laws");
  // Notes are study material: the address's wish for Study now holds.
  await expect(selectedTab(page)).toHaveAccessibleName("Study");
  await expect(page.getByTestId("study-panel")).toBeVisible();

  await page.goto("/notes?noteId=m2&cardId=c1");
  await expect(selectedTab(page)).toHaveAccessibleName("Study");
  await expect(page.getByTestId("study-dot")).toBeVisible();
  await page.goto("/notes?noteId=m2&tab=transcript");
  await expect(selectedTab(page)).toHaveAccessibleName("Transcript");
  await expect(page.getByTestId("transcript-empty")).toBeVisible();
  await page.goto("/notes?noteId=n1");
  await expect(selectedTab(page)).toHaveAccessibleName("Notes");
});

for (const [width, header, menu, labels] of [
  [767, [], ["Refresh Note", "Copy Markdown"], 1],
  [1023, ["Refresh note, transcript & summary", "Copy note markdown"], [], 1],
  [1280, ["Refresh note, transcript & summary", "Copy note markdown", "Export as PDF", "Push to Integrations (Slack, Notion, Local Folder, Email)"], [], 4],
] as const) {
  test(`header and menu at ${width} px`, async ({ open, bridge }) => {
    workspace(bridge, { lectures: [meeting("m1", now, { videoPath: "videos/m1.webm" }), meeting("m2", now - kHour)], notes: [note("n1", now)] });
    const page = await open("/notes?noteId=m1", { storage: signedInStorage() });
    await page.setViewportSize({ width, height: 800 });
    const optional = ["Refresh note, transcript & summary", "Copy note markdown", "Export as PDF", "Push to Integrations (Slack, Notion, Local Folder, Email)"];
    for (const name of optional)
      await expect(page.getByRole("button", { name, exact: true })).toHaveCount((header as readonly string[]).includes(name) ? 1 : 0);
    await expect(tabs(page).locator("span:not([data-testid])")).toHaveCount(labels);
    await page.getByRole("button", { name: "More options" }).click();
    await expect(page.getByRole("menuitem")).toHaveText([
      ...menu,
      "Bookmark",
      "Rename",
      "Export as PDF",
      "Push to Integrations...",
      "Delete",
      "Delete Video",
    ]);
    if (width !== 1280) return;
    for (const id of ["m2", "n1"]) {
      await page.goto(`/notes?noteId=${id}`);
      await page.getByRole("button", { name: "More options" }).click();
      await expect(page.getByRole("menuitem").last()).toHaveText("Delete");
    }
  });
}

test("the menu's actions: bookmark, rename, delete video and delete after confirming, PDF and share frames", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now, { title: "Standup", videoPath: "videos/m1.webm" })], notes: [note("n1", now - kHour, { title: "Plan" })] });
  const page = await open("/notes?noteId=n1", { storage: signedInStorage() });
  const menu = async (entry: string) => {
    await page.getByRole("button", { name: "More options" }).click();
    await page.getByRole("menuitem", { name: entry, exact: true }).click();
  };
  await menu("Bookmark");
  await expect.poll(() => bridge.sent("update_workspace_note").at(-1)).toMatchObject({ id: "n1", isPinned: true });
  await page.getByRole("tab", { name: "Summary" }).click();
  await menu("Rename");
  await expect(selectedTab(page)).toHaveAccessibleName("Notes");
  await expect(page.getByRole("textbox", { name: "Title" })).toBeFocused();
  await page.keyboard.type("Renamed");
  await expect(page.getByRole("textbox", { name: "Title" })).toHaveValue("Renamed");
  await menu("Export as PDF");
  await expect(page.getByRole("dialog", { name: "Export as PDF" })).toBeVisible();
  await page.keyboard.press("Escape");
  await menu("Push to Integrations...");
  await expect(page.getByRole("dialog", { name: "Share & Export" })).toBeVisible();
  await page.keyboard.press("Escape");

  await page.goto("/notes?noteId=m1");
  await menu("Delete Video");
  await expect(page.getByText("Are you sure you want to delete the video? Your notes and transcript will be kept.")).toBeVisible();
  await page.getByRole("button", { name: "Cancel" }).click();
  expect(bridge.sent("storage_delete_video")).toEqual([]);
  await menu("Delete Video");
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect.poll(() => bridge.sent("storage_delete_video")).toEqual([{ id: "m1" }]);
  await menu("Delete");
  await expect(page.getByText("Are you sure you want to delete this?")).toBeVisible();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page).not.toHaveURL(/noteId/);
  expect(bridge.sent("lectures_delete")).toEqual([{ ids: ["m1"] }]);
});

test("refresh: once while running, texts stored and handed on, the spin stops 500 ms later", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now)] });
  bridge.on("notes_get", "<p>Old</p>");
  const page = await open("/notes?noteId=m1&tab=transcript", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(page.getByTestId("transcript-empty")).toBeVisible();
  let answer: () => void = () => {};
  bridge.on("transcript_get", () => new Promise((resolve) => (answer = () => resolve("[S]: Fresh line"))));
  bridge.on("summary_get", "Fresh summary");
  bridge.on("notes_get", "<p>New notes</p>");
  await page.clock.pauseAt(Date.now() + 1000);
  const button = page.getByRole("button", { name: "Refresh note, transcript & summary" });
  await button.click();
  await button.click();
  await page.getByTitle("Reload transcript from database").click();
  await expect.poll(() => bridge.sent("transcript_get").length).toBe(2);
  answer();
  await expect(page.getByTestId("transcript-line")).toHaveText(["Fresh line"]);
  expect(await storage(page, "transcript_m1")).toBe("[S]: Fresh line");
  expect(await storage(page, "summary_m1")).toBe("Fresh summary");
  expect(await storage(page, "user_notes_draft_m1")).toBe("<p>New notes</p>");
  await page.clock.runFor(499);
  await expect(button.locator("svg")).toHaveClass(/animate-spin/);
  await page.clock.runFor(1);
  await expect(button.locator("svg")).not.toHaveClass(/animate-spin/);
  expect(bridge.sent("transcript_get")).toHaveLength(2);
  await page.getByRole("tab", { name: "Notes" }).click();
  await expect(editor(page)).toHaveText("New notes");
  expect(bridge.sent("notes_update")).toEqual([]);
});

test("copy as Markdown and the Record failure", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", now, { title: "Plan", content: "<p>One <strong>two</strong></p><p>Three</p>" })] });
  bridge.refuse("trigger_extension_recording", "Internal error: Extension not connected");
  const page = await open("/notes?noteId=n1", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.clock.pauseAt(Date.now() + 1000);
  const copy = page.getByRole("button", { name: "Copy note markdown" });
  await copy.click();
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("# Plan\n\nOne two\nThree\n");
  await expect(copy.locator("svg")).toHaveClass(/lucide-check/);
  await page.clock.runFor(2000);
  await expect(copy.locator("svg")).not.toHaveClass(/lucide-check/);
  await page.clock.resume();

  const alerts: string[] = [];
  page.on("dialog", (d) => {
    alerts.push(d.message());
    void d.dismiss();
  });
  await page.getByRole("button", { name: "Record", exact: true }).click();
  await expect.poll(() => alerts).toEqual([
    "Failed to start recording: Internal error: Extension not connected\n\nPlease make sure the LUMORA browser extension is installed and active.",
  ]);
  // The transcript panel's "Start Recording" of an item without video asks the same way.
  await page.getByRole("tab", { name: "Transcript" }).click();
  await page.getByRole("button", { name: "Start Recording" }).click();
  await expect.poll(() => alerts).toHaveLength(2);
  bridge.on("trigger_extension_recording", null);
  await page.getByRole("button", { name: "Record", exact: true }).click();
  await expect.poll(() => bridge.sent("trigger_extension_recording").length).toBe(3);
  expect(alerts).toHaveLength(2);
});

test("the editor: its vocabulary, chips and tags, and the formatting toolbar", async ({ open, bridge }) => {
  workspace(bridge, {
    notes: [
      note("n1", now, {
        title: "Plan",
        tags: ["work", "folder:f1"],
        content: '<h4>Deep</h4><h2>Kept</h2><p><a href="javascript:alert(1)">bad</a> <a href="https://example.org">good</a> <span style="color:red">plain</span></p><table><tr><th>A</th></tr><tr><td>1</td></tr></table>',
      }),
    ],
  });
  const page = await open("/notes?noteId=n1", { storage: signedInStorage() });
  const html = () => editor(page).innerHTML();
  await expect(editor(page)).toContainText("Deep");
  expect(await html()).toContain("<p>Deep</p><h2>Kept</h2>");
  expect(await html()).not.toContain("javascript:");
  expect(await html()).toContain('href="https://example.org"');
  expect(await html()).not.toContain("<span");
  expect(await html()).toContain("<th");
  await expect(page.getByTestId("folder-chip")).toHaveText("Physics");
  await expect(page.getByTestId("tag-chip")).toHaveText(["work"]);

  const addTag = async (text: string) => {
    await page.getByRole("button", { name: "Tag", exact: true }).click();
    await page.getByPlaceholder("tag...").fill(text);
    await page.getByPlaceholder("tag...").press("Enter");
  };
  await addTag("Work");
  await addTag("   ");
  await expect(page.getByTestId("tag-chip")).toHaveText(["work"]);
  await addTag(" Exam Prep ");
  await expect(page.getByTestId("tag-chip")).toHaveText(["work", "exam prep"]);
  await page.getByRole("button", { name: "Remove tag work" }).click();
  await expect.poll(() => bridge.sent("update_workspace_note").at(-1)?.tags).toEqual(["folder:f1", "exam prep"]);

  await page.getByTestId("date-chip").click();
  await page.getByRole("menuitem", { name: "Yesterday" }).click();
  await expect(page.getByTestId("date-chip")).toHaveText("Yesterday");

  // The toolbar over a selection in the editor; a collapsed selection hides it.
  await editor(page).getByText("Kept").dblclick();
  const toolbar = page.getByRole("toolbar", { name: "Formatting" });
  await expect(toolbar).toBeVisible();
  const box = (await toolbar.boundingBox())!;
  const word = await page.evaluate(() => {
    const r = window.getSelection()!.getRangeAt(0).getBoundingClientRect();
    return { centre: r.left + r.width / 2, top: r.top };
  });
  expect(Math.abs(box.x + box.width / 2 - word.centre)).toBeLessThan(2);
  expect(box.y).toBeCloseTo(Math.max(10, word.top - 48), 0);
  await toolbar.getByRole("button", { name: "Italic" }).click();
  await expect(toolbar.getByRole("button", { name: "Italic" })).toHaveAttribute("aria-pressed", "true");
  expect(await html()).toContain("<h2><em>Kept</em></h2>");
  await editor(page).getByText("Deep").click();
  await expect(toolbar).toHaveCount(0);
});

test("stored notes fill an empty editor; a local draft wins and is kept", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now), meeting("m2", now - kHour)] });
  bridge.on("notes_get", (args) => (args.lectureId === "m1" ? "<p>Stored one</p>" : "<p>Stored two</p>"));
  const page = await open("/notes?noteId=m1&tab=notes", {
    storage: signedInStorage({ user_notes_draft_m2: "<p>My draft</p>" }),
  });
  await expect(editor(page)).toHaveText("Stored one");
  expect(await storage(page, "user_notes_draft_m1")).toBe("<p>Stored one</p>");
  await page.goto("/notes?noteId=m2&tab=notes");
  await expect.poll(() => bridge.sent("notes_get").length).toBe(2);
  await expect(editor(page)).toHaveText("My draft");
  expect(await storage(page, "user_notes_draft_m2")).toBe("<p>My draft</p>");
});

test("live notes: appended as unchecked tasks, markup kept as text, other lectures ignored", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now)] });
  bridge.on("notes_get", "<p>Agenda</p>");
  const page = await open("/notes?noteId=m1&tab=notes", { storage: signedInStorage() });
  await expect(editor(page)).toHaveText("Agenda");
  await expect.poll(() => bridge.listening("live_note")).toBe(1);
  bridge.emit("live_note", { text: "<b>Ship</b> it & *now*", lectureId: "m1" });
  bridge.emit("live_note", { text: "Not for us", lectureId: "m9" });
  bridge.emit("live_note", { text: "No lecture named" });
  bridge.emit("live_note", { text: "", lectureId: "m1" });
  const tasks = editor(page).locator('ul[data-type="taskList"] > li');
  await expect(tasks.locator("p")).toHaveText(["<b>Ship</b> it & *now*", "No lecture named"]);
  await expect(tasks.first()).toHaveAttribute("data-checked", "false");
  await expect(editor(page).locator("b")).toHaveCount(0);
  await expect.poll(() => storage(page, "user_notes_draft_m1")).toContain("No lecture named");
  expect(await storage(page, "user_notes_draft_m1")).toContain("&lt;b&gt;Ship&lt;/b&gt; it &amp; *now*");
  await expect.poll(() => bridge.sent("notes_update").at(-1)?.content).toContain("No lecture named");
});
