// The layout's widgets against the real program on a seeded library: 30 lectures
// ("Lecture i: <topic>"), folders "Folder 0"-"Folder 2".
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test } from "../fixtures/realProgram";

test.use({ seed: ["lectures=30", "folders=3"] });
test.describe.configure({ timeout: 90_000 });

const json = async (run: Promise<string>) => JSON.parse(await run);

async function ready(page: Page) {
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
}

test("the palette sends one search per pause and opens a hit where it lives", async ({ open, program, frames }) => {
  await program.invoke("rebuild_search_index", { full: true });
  const page = await open("/", signedInStorage());
  await ready(page);
  await page.keyboard.press("Control+k");
  const search = page.getByRole("textbox", { name: "Search" });
  await search.pressSequentially("thermodynamics");
  await expect(page.getByRole("option").first()).toBeVisible();
  await expect.poll(() => frames.filter((f) => f === "universal_search").length).toBe(1);
  await screen(page, "real-search-palette");
  const first = page.getByRole("option").first();
  const title = (await first.textContent()) ?? "";
  expect(title).toMatch(/Thermodynamics/i);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/notes\?noteId=/);
  expect(frames).toContain("record_search_history");
});

test("folder edits in the tree agree with get_folder_tree; lock then unlock leaves the folder unlocked", async ({ open, program }) => {
  test.setTimeout(90_000);
  const page = await open("/", signedInStorage());
  await ready(page);
  const tree = async () => (await json(program.invoke("get_folder_tree"))) as Array<{ folder: { id: string; name: string; isLocked?: boolean }; children: Array<{ folder: { name: string } }> }>;
  const folder0 = (await tree()).find((n) => n.folder.name === "Folder 0")!;

  await page.getByRole("button", { name: "Folder actions for Folder 0" }).click();
  await page.getByRole("menuitem", { name: /Rename/ }).click();
  await page.getByRole("textbox", { name: "Folder name" }).fill("Physics");
  await page.getByRole("textbox", { name: "Folder name" }).press("Enter");
  await expect.poll(async () => (await tree()).map((n) => n.folder.name).sort()).toEqual(["Folder 1", "Folder 2", "Physics"]);

  await page.getByRole("button", { name: "Folder actions for Physics" }).click();
  await page.getByRole("menuitem", { name: /New Subfolder/ }).click();
  await page.getByPlaceholder("Subfolder name...").fill("Labs");
  await page.getByPlaceholder("Subfolder name...").press("Enter");
  await expect.poll(async () => (await tree()).find((n) => n.folder.id === folder0.folder.id)?.children.map((c) => c.folder.name)).toEqual(["Labs"]);

  await page.getByRole("button", { name: "Folder actions for Physics" }).click();
  await page.getByRole("menuitem", { name: /Settings/ }).click();
  const dialog = page.getByRole("dialog", { name: "Folder Settings" });
  await dialog.getByLabel("Passcode", { exact: true }).fill("open sesame");
  await dialog.getByRole("button", { name: "Lock" }).click();
  await expect(page.getByText("Folder locked successfully")).toBeVisible();
  await expect.poll(async () => (await tree()).find((n) => n.folder.id === folder0.folder.id)?.folder.isLocked).toBe(true);
  await dialog.getByLabel("Passcode", { exact: true }).fill("open sesame");
  await dialog.getByRole("button", { name: "Unlock" }).click();
  await expect(page.getByText("Folder unlocked")).toBeVisible();
  expect((await tree()).find((n) => n.folder.id === folder0.folder.id)?.folder.isLocked).toBe(false);
  await screen(page, "real-folder-settings");
});
