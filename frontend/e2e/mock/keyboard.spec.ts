// The library, the account menu and every dialog with the keyboard alone: what opens, where
// focus goes, what Escape closes and where focus returns.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

const kFolders = [
  { id: "f1", name: "Physics", icon: null, color: null },
  { id: "f2", name: "History", icon: null, color: null },
];

function library(bridge: MockBridge) {
  const lectures = [1, 2, 3].map((n) => ({
    id: `l${n}`,
    title: `L${n}`,
    createdAt: `2026-03-0${n}T10:00:00Z`,
    updatedAt: `2026-03-1${9 - n}T10:00:00Z`,
    durationMs: n * 60_000,
    folderId: null,
    tags: [],
    isFavorite: false,
    isArchived: false,
  }));
  bridge.on("lectures_list", lectures);
  bridge.on("folders_list", kFolders);
  bridge.on("get_folder_tree", kFolders.map((folder) => ({ folder, children: [] })));
  bridge.on("screenshots_get", []);
  bridge.on("tags_list", []);
  bridge.on("move_lectures", null).on("lectures_delete", null).on("lectures_restore", null).on("lectures_list_trash", []);
}

const card = (page: Page, id: string) => page.locator(`[data-lecture-id="${id}"]`);

// Tabs forward until `target` has focus (at most `limit` presses).
async function tabTo(page: Page, target: ReturnType<Page["locator"]>, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (await target.evaluate((e) => e === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error("never reached by Tab");
}

test("library by keyboard: open a card, its menu, move it, trash it and undo", async ({ open, bridge }) => {
  library(bridge);
  const page = await open("/lectures", { storage: signedInStorage() });
  const first = card(page, "l1").getByRole("button", { name: "L1", exact: true });
  await tabTo(page, first);
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/notes\?noteId=l1$/);
  await page.goBack();

  const second = card(page, "l2").getByRole("button", { name: "L2", exact: true });
  await tabTo(page, second);
  await page.keyboard.press(" ");
  await expect(page).toHaveURL(/\/notes\?noteId=l2$/);
  await page.goBack();

  // The menu: Tab from the card to its button, open with Enter, walk with the arrows.
  const more = card(page, "l3").getByRole("button", { name: "More options" });
  await tabTo(page, more);
  await page.keyboard.press("Enter");
  await expect(page.getByRole("menuitem", { name: "Open Lecture" })).toBeFocused();
  await page.keyboard.press("ArrowDown");
  await expect(page.getByRole("menuitem", { name: "Move to Folder" })).toBeFocused();
  await page.keyboard.press("ArrowRight");
  await expect(page.getByRole("menuitem", { name: "Physics" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect.poll(() => bridge.sent("move_lectures")).toEqual([{ lectureIds: ["l3"], targetFolderId: "f1" }]);

  await more.focus();
  await page.keyboard.press("Enter");
  await page.keyboard.press("End");
  await expect(page.getByRole("menuitem", { name: "Move to Trash" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(card(page, "l3")).toHaveCount(0);
  const undo = page.getByRole("status").filter({ hasText: "Lecture moved to trash." }).getByRole("button", { name: "Undo" });
  await tabTo(page, undo);
  await page.keyboard.press("Enter");
  await expect.poll(() => bridge.sent("lectures_restore")).toEqual([{ ids: ["l3"] }]);
});

test("no control inside another control; every field has a name", async ({ open, bridge }) => {
  library(bridge);
  const page = await open("/lectures", { storage: signedInStorage() });
  await expect(card(page, "l1")).toBeVisible();
  for (const layout of ["Grid view", "List view"]) {
    await page.getByRole("button", { name: layout }).click();
    await expect(card(page, "l1")).toBeVisible();
    const nested = await page.evaluate(() => {
      // (The page's scrolling <main> is focusable so it scrolls from the keyboard; it is no control.)
      const interactive =
        "a[href],button,input,select,textarea,[role=button],[role=link],[role=menuitem],[role=radio],[tabindex]:not([tabindex='-1']):not(main)";
      return [...document.querySelectorAll(interactive)].filter((e) => e.parentElement?.closest(interactive)).length;
    });
    expect(nested, layout).toBe(0);
  }
  await expect(page.getByRole("textbox", { name: "Search lectures" })).toBeVisible();
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, "l1").click();
  await page.getByRole("dialog", { name: "Lecture Details" }).getByRole("button", { name: "Close" }).click();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Move to folder" }).click();
  await expect(page.getByRole("dialog", { name: "Move to Folder" }).getByRole("textbox", { name: "Search folders" })).toBeVisible();
});

test("account menu by keyboard: Enter, Space and Arrow Down open it; Escape gives focus back", async ({ open, bridge }) => {
  bridge.on("dashboard_summary", null);
  const page = await open("/lectures", { storage: signedInStorage() });
  const button = page.locator('button[aria-haspopup="menu"]').filter({ hasText: "ada@example.org" });
  const menu = page.getByRole("menu", { name: "Account" });
  for (const key of ["Enter", " ", "ArrowDown"]) {
    await button.focus();
    await page.keyboard.press(key);
    await expect(menu, key).toBeVisible();
    await expect(menu.getByRole("menuitem", { name: "Profile" })).toBeFocused();
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
    await expect(button).toBeFocused();
  }
  // The menu stays inside the window, though the sidebar is narrower than it.
  await button.focus();
  await page.keyboard.press("Enter");
  const box = (await menu.boundingBox())!;
  expect(box.x).toBeGreaterThanOrEqual(0);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await expect(menu.getByRole("menuitem", { name: "Settings" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/settings\?tab=general$/);

  await page.goto("/lectures");
  await button.focus();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await expect(menu.getByRole("menuitem", { name: "Sign Out" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(/\/login/);
});

test("the theme entry of the account menu works from the keyboard", async ({ open, bridge }) => {
  const page = await open("/lectures", { storage: signedInStorage() });
  await page.locator('button[aria-haspopup="menu"]').filter({ hasText: "ada@example.org" }).focus();
  await page.keyboard.press("Enter");
  const entry = page.getByRole("menuitem", { name: "Light Mode" });
  for (let i = 0; i < 8 && !(await entry.evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await expect(page.locator("html")).toHaveClass(/light/);
  await expect.poll(() => bridge.settings.theme).toBe("light");
});

test("every dialog: focus moves in, Tab stays inside, Escape closes only it, focus returns", async ({ open, bridge }) => {
  library(bridge);
  const page = await open("/lectures", { storage: signedInStorage() });
  const expectTrapped = async (dialog: ReturnType<Page["getByRole"]>) => {
    await expect(dialog).toBeVisible();
    await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    for (let i = 0; i < 25; i++) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      expect(await dialog.evaluate((d) => d.contains(document.activeElement)), `Tab ${i}`).toBe(true);
    }
  };

  // Details: Escape closes the dialog but keeps the selection.
  await page.getByRole("button", { name: "Select meetings" }).click();
  const l1 = card(page, "l1").getByRole("button", { name: "L1", exact: true });
  await l1.focus();
  await page.keyboard.press("Enter");
  const details = page.getByRole("dialog", { name: "Lecture Details" });
  await expectTrapped(details);
  await page.keyboard.press("Escape");
  await expect(details).toHaveCount(0);
  await expect(page.getByRole("toolbar", { name: "Selection" })).toContainText("1selected");
  await expect(l1).toBeFocused();

  // Move: the same.
  const moveButton = page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Move to folder" });
  await moveButton.focus();
  await page.keyboard.press("Enter");
  const move = page.getByRole("dialog", { name: "Move to Folder" });
  await expectTrapped(move);
  await page.keyboard.press("Escape");
  await expect(move).toHaveCount(0);
  await expect(page.getByRole("toolbar", { name: "Selection" })).toContainText("1selected");
  await expect(moveButton).toBeFocused();
  // With no dialog open, Escape ends the selection as before.
  await page.keyboard.press("Escape");
  await expect(page.getByRole("toolbar", { name: "Selection" })).toHaveCount(0);

  // The confirmation: focus on Cancel, Escape answers no and closes it.
  await page.goto("/lectures?view=trash");
  const empty = page.getByRole("button", { name: "Empty Trash" });
  await empty.focus();
  await page.keyboard.press("Enter");
  const confirm = page.getByRole("dialog", { name: "Confirm Action" });
  await expectTrapped(confirm);
  await confirm.getByRole("button", { name: "Cancel" }).focus();
  await page.keyboard.press("Escape");
  await expect(confirm).toHaveCount(0);
  await expect(empty).toBeFocused();
  expect(bridge.commands()).not.toContain("lectures_empty_trash");
});

test("an integration's setup dialog holds focus and gives it back", async ({ open }) => {
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  const connect = page.locator('[data-testid^="integration-"]').first();
  await connect.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog");
  await expect(dialog).toBeVisible();
  await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press("Tab");
    expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
  }
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(connect).toBeFocused();
});

test("sign-in: the Password label names its field; the show button is named for what it does", async ({ open }) => {
  const page = await open("/login", { storage: [{ name: "hasSeenOnboarding", value: "true" }] });
  const password = page.getByLabel("Password", { exact: true });
  await expect(password).toHaveAttribute("type", "password");
  await page.getByText("Password", { exact: true }).click();
  await expect(password).toBeFocused();
  await expect(page.getByRole("heading", { name: "Welcome Back" })).toBeVisible();
  await page.getByRole("button", { name: "Show password" }).click();
  await expect(password).toHaveAttribute("type", "text");
  await expect(page.getByRole("button", { name: "Hide password" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Forgot password?" })).toBeVisible();
});
