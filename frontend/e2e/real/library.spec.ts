// The library and trash pages against the real program on a seeded library: 30 lectures
// ("Lecture i: …", one second apart, lecture 29 the newest), folders "Folder 0"-"Folder 2"
// (lecture i in folder i % 4, the last slot none), teachers "Teacher i % 5", every 10th
// archived, every 7th trashed; lecture 29 has a screenshot.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, screenshotDir, test } from "../fixtures/realProgram";

test.use({
  seed: ["lectures=30", "folders=3", "tags=5", "tags_per_lecture=1", "archived_every=10", "trashed_every=7", "screenshots=1"],
});

const id = (i: number) => `lecture-${String(i).padStart(5, "0")}`;
const live = (i: number) => i % 7 !== 0 && i % 10 !== 0;
const titles = (page: Page) => page.getByTestId("lecture-title").allTextContents();
const card = (page: Page, lectureId: string) => page.locator(`[data-lecture-id="${lectureId}"]`);
const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });
const json = async (run: Promise<string>) => JSON.parse(await run);

function shot(page: Page, name: string) {
  mkdirSync(screenshotDir, { recursive: true });
  return page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

test("seeded lectures newest first, narrowed by folder and search", async ({ open }) => {
  const page = await open("/lectures", signedInStorage());
  const expected = Array.from({ length: 30 }, (_, i) => 29 - i).filter(live);
  await expect.poll(async () => (await titles(page)).slice(0, 6)).toEqual(
    expected.slice(0, 6).map((i) => expect.stringMatching(new RegExp(`^Lecture ${i}: `))),
  );
  await shot(page, "library-grid");
  await page.getByRole("button", { name: "List view" }).click();
  await expect(page.getByRole("heading", { name: /January 2024/ })).toBeVisible();
  await shot(page, "library-list");

  await page.goto("/lectures?folderId=folder-000");
  await expect.poll(() => titles(page)).toEqual(
    [24, 16, 12, 8, 4].map((i) => expect.stringMatching(new RegExp(`^Lecture ${i}: `))),
  );
  await page.goto("/lectures");
  await page.getByPlaceholder("Search lectures, courses, teachers…").fill("teacher 3");
  await expect.poll(() => titles(page)).toEqual(
    [23, 18, 13, 8, 3].map((i) => expect.stringMatching(new RegExp(`^Lecture ${i}: `))),
  );
});

test("details edits and tags survive a reload and agree with the program", async ({ open, program }) => {
  const page = await open("/lectures", signedInStorage());
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, id(27)).click();
  const details = page.getByRole("dialog", { name: "Lecture Details" });
  await details.getByPlaceholder("Lecture Title").fill("Renamed lecture");
  await details.getByPlaceholder("Teacher...").fill("Dr. Noether");
  await details.getByPlaceholder("Add a new tag...").fill("Exam Prep");
  await details.getByRole("button", { name: "ADD" }).click();
  await expect(details.getByTestId("tag-chip")).toContainText(["Exam Prep"]);
  await shot(page, "library-details");
  await details.getByRole("button", { name: "Remove tag Tag 2" }).click();
  await expect(details.getByTestId("tag-chip")).toHaveText(["Exam Prep"]);
  await details.getByRole("button", { name: "Close" }).click();

  await expect.poll(async () => (await json(program.invoke("lectures_get", { id: id(27) }))).title).toBe("Renamed lecture");
  const stored = await json(program.invoke("lectures_get", { id: id(27) }));
  expect(stored).toMatchObject({ teacher: "Dr. Noether", tags: ["Exam Prep"] });
  expect((await json(program.invoke("tags_list"))).map((t: { name: string }) => t.name)).toContain("Exam Prep");

  await page.reload();
  await expect(card(page, id(27))).toContainText("Renamed lecture");
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, id(27)).click();
  await expect(page.getByRole("dialog", { name: "Lecture Details" }).getByPlaceholder("Teacher...")).toHaveValue("Dr. Noether");
});

test("remove from folder, trash and Undo", async ({ open, program }) => {
  const page = await open("/lectures", signedInStorage());
  await card(page, id(25)).getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Move to Folder" }).click();
  await shot(page, "library-card-menu");
  await page.getByRole("menuitem", { name: "Remove from folder (Root)" }).click();
  await expect(toast(page, "Removed from folder.")).toBeVisible();
  expect((await json(program.invoke("lectures_get", { id: id(25) }))).folderId ?? null).toBeNull();

  await card(page, id(26)).getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Move to Trash" }).click();
  await expect(card(page, id(26))).toHaveCount(0);
  const trashed = await json(program.invoke("lectures_list_trash"));
  expect(trashed.map((l: { id: string }) => l.id)).toContain(id(26));
  await toast(page, "Lecture moved to trash.").getByRole("button", { name: "Undo" }).click();
  await expect(card(page, id(26))).toHaveCount(1);
  expect((await json(program.invoke("lectures_list_trash"))).map((l: { id: string }) => l.id)).not.toContain(id(26));
});

test("export from the lecture's real notes and transcript", async ({ open, program }) => {
  await program.invoke("notes_update", { lectureId: id(24), content: "Fourier notes from class" });
  await program.invoke("transcript_append", { lectureId: id(24), text: "Today we expand a square wave." });
  const page = await open("/lectures", signedInStorage());
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, id(24)).click();
  await page.getByRole("dialog", { name: "Lecture Details" }).getByRole("button", { name: "Close" }).click();
  const download = page.waitForEvent("download");
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Export" }).click();
  const file = await download;
  expect(file.suggestedFilename()).toBe("lecture_24_fourier_series_notes.md");
  const chunks: Buffer[] = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString("utf8");
  expect(text).toContain("## Notes & Summary\nFourier notes from class\n");
  expect(text).toContain("## Transcript\nToday we expand a square wave.\n");
  expect(text).toContain("- **Teacher / Speaker**: Teacher 4\n");
});

test("a screenshot becomes the row's thumbnail through the file route", async ({ open }) => {
  const page = await open("/lectures", signedInStorage());
  await page.getByRole("button", { name: "List view" }).click();
  const thumbnail = card(page, id(29)).getByTestId("thumbnail");
  await expect(thumbnail).toHaveAttribute("src", /\/file\?path=/);
  await expect.poll(() => thumbnail.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1);
  await expect(card(page, id(27)).getByTestId("thumbnail")).toHaveCount(0);
});

test("trash page: its actions agree with the program's trash", async ({ open, program }) => {
  const trashIds = async () => (await json(program.invoke("lectures_list_trash"))).map((l: { id: string }) => l.id).sort();
  const before = await trashIds();
  const page = await open("/trash", signedInStorage());
  await expect(page.getByText(`${before.length} lectures`)).toBeVisible();
  await shot(page, "trash");
  await page.locator(`[data-lecture-id="${id(7)}"]`).getByRole("button", { name: "Restore" }).click();
  await expect(page.getByText(`${before.length - 1} lectures`)).toBeVisible();
  await page.locator(`[data-lecture-id="${id(14)}"]`).click();
  await page.locator(`[data-lecture-id="${id(21)}"]`).click();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Delete forever" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page.getByText(`${before.length - 3} lectures`)).toBeVisible();
  expect(await trashIds()).toEqual(before.filter((x: string) => ![id(7), id(14), id(21)].includes(x)));
});

test("trash page: a lecture trashed now reads Deleted 2d ago two days later", async ({ open, program }) => {
  await program.invoke("lectures_delete", { ids: [id(19)] });
  const later = Date.now() + 49 * 3_600_000;
  const page = await open("/trash", signedInStorage(), { beforeLoad: (p) => p.clock.setFixedTime(later) });
  await expect(page.locator(`[data-lecture-id="${id(19)}"]`)).toContainText("Deleted 2d ago");
  await program.invoke("lectures_restore", { ids: [id(19)] });
});

test("opened without its token, the library says it cannot reach Lumora instead of showing an empty library", async ({
  browser,
  program,
}) => {
  const context = await browser.newContext({
    baseURL: program.origin,
    storageState: { cookies: [], origins: [{ origin: program.origin, localStorage: signedInStorage() }] },
  });
  const page = await context.newPage();
  await page.goto("/lectures");
  await expect(page.getByText("Cannot reach Lumora. Is the program still running?").first()).toBeVisible();
  await expect(page.getByTestId("list-error")).toBeVisible();
  await expect(page.getByText("No lectures yet")).toHaveCount(0);
  await context.close();
});

test("the documents folder is asked for as the program's command expects", async ({ open, answers, program }) => {
  const page = await open("/setup-storage", signedInStorage({ needs_storage_setup: "true" }));
  await expect
    .poll(() => answers.filter((a) => a.cmd === "plugin:path|resolve_directory").map((a) => a.ok))
    .toEqual([true]);
  const documents = answers.find((a) => a.cmd === "plugin:path|resolve_directory")!.value as string;
  expect(documents.startsWith(program.root)).toBe(true);
  await expect(page.getByTestId("default-path")).toHaveText(`${documents.replace(/\/$/, "")}/LUMORA`);
});

// Tabs forward until `target` has focus (at most `limit` presses).
async function tabTo(page: Page, target: ReturnType<Page["locator"]>, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((e) => e === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error("never reached by Tab");
}

test("by keyboard alone: the account menu leads to Settings and signs out", async ({ open }) => {
  const page = await open("/lectures", signedInStorage());
  await expect(card(page, id(29))).toBeVisible();
  const account = page.locator('button[aria-haspopup="menu"]').filter({ hasText: "ada@example.org" });
  const menu = page.getByRole("menu", { name: "Account" });
  await tabTo(page, account);
  await page.keyboard.press("ArrowDown");
  await expect(menu.getByRole("menuitem", { name: "Profile" })).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(account).toBeFocused();

  await page.keyboard.press("Enter");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await expect(menu.getByRole("menuitem", { name: "Settings" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/settings\?tab=general$/);
  // The page shows the program's own settings.
  await expect(page.getByRole("heading", { name: "General Preferences", exact: true })).toBeVisible();

  await page.goto("/lectures");
  await tabTo(page, account);
  await page.keyboard.press(" ");
  await page.keyboard.press("End");
  await expect(menu.getByRole("menuitem", { name: "Sign Out" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/login/);
  expect(await page.evaluate(() => localStorage.getItem("lumora_auth_user"))).toBeNull();
  // Signed out for good: the library sends back to the sign-in page.
  await page.goto("/lectures");
  await expect(page).toHaveURL(/\/login/);
});

test("by keyboard alone: a dialog takes focus, keeps it, and Escape closes only it and gives focus back", async ({
  open,
  program,
  frames,
}) => {
  const page = await open("/lectures", signedInStorage());
  const trapped = async (dialog: ReturnType<Page["getByRole"]>) => {
    await expect(dialog).toBeVisible();
    await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      expect(await dialog.evaluate((d) => d.contains(document.activeElement)), `Tab ${i}`).toBe(true);
    }
  };

  // The details of a lecture the program sends: Escape closes them and keeps the selection.
  await page.getByRole("button", { name: "Select meetings" }).focus();
  await page.keyboard.press("Enter");
  const title = card(page, id(23)).getByRole("button", { name: /^Lecture 23: / });
  await title.focus();
  await page.keyboard.press("Enter");
  const details = page.getByRole("dialog", { name: "Lecture Details" });
  await expect(details.getByPlaceholder("Lecture Title")).toHaveValue(/^Lecture 23: /);
  await trapped(details);
  await page.keyboard.press("Escape");
  await expect(details).toHaveCount(0);
  await expect(page.getByRole("toolbar", { name: "Selection" })).toContainText("1selected");
  await expect(title).toBeFocused();

  // The confirmation: Escape answers no, and the program's trash stays as it was.
  const trash = async () => (await json(program.invoke("lectures_list_trash"))).length as number;
  const before = await trash();
  expect(before).toBeGreaterThan(0);
  await page.goto("/lectures?view=trash");
  const empty = page.getByRole("button", { name: "Empty Trash" });
  await empty.focus();
  await page.keyboard.press("Enter");
  const confirm = page.getByRole("dialog", { name: "Confirm Action" });
  await trapped(confirm);
  await page.keyboard.press("Escape");
  await expect(confirm).toHaveCount(0);
  await expect(empty).toBeFocused();
  expect(frames).not.toContain("lectures_empty_trash");
  expect(await trash()).toBe(before);
});
