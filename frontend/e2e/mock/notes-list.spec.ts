// The notes list against a scripted bridge, in a fixed time zone west of UTC (so a local day
// differs from UTC's near midnight): the first five rows and "View all", day headings and
// times, count lines, inline rename, the row menus, and the refresh button.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";
import { kHour, meeting, note, workspace } from "../fixtures/notes";

test.use({ timezoneId: "America/Los_Angeles" });

// Saturday 14 March 2026, 00:30 in Los Angeles (07:30 UTC).
const kNow = Date.UTC(2026, 2, 14, 7, 30);
const row = (page: Page, id: string) => page.locator(`[data-item-id="${id}"]`);
const titles = (page: Page) => page.getByTestId("item-title").allTextContents();
const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });

test("five rows, then View all; day headings and times in local time", async ({ open, bridge }) => {
  workspace(bridge, {
    notes: [
      note("today", kNow - 20 * 60_000, { title: "Minutes ago" }), // 00:10 today
      note("late", kNow - 45 * 60_000, { title: "" }), // 23:45 yesterday, 06:45 UTC today
      note("year", Date.UTC(2026, 0, 1, 7, 59), { title: "New Year's Eve" }), // 23:59 on 31 Dec 2025
    ],
    lectures: [
      meeting("m1", kNow - 10 * 60_000, { title: "Standup", durationMs: 150_000 }),
      meeting("m2", kNow - 5 * kHour, { title: "" }),
      meeting("m3", Date.UTC(2026, 2, 9, 18, 5), { title: "Planning" }), // Mon 9 Mar, 11:05
    ],
  });
  const page = await open("/notes", { storage: signedInStorage(), beforeLoad: (p) => p.clock.setFixedTime(kNow) });
  await expect(page.getByTestId("count-line")).toHaveText("6 notes · 2 folders");
  await expect.poll(() => titles(page)).toEqual(["Standup", "Minutes ago", "Untitled Note", "Untitled Meeting", "Planning"]);
  await expect(page.getByTestId("day-heading")).toHaveText(["Today", "Yesterday", "Mon, Mar 9"]);
  await expect(row(page, "m1")).toContainText("3 min");
  await expect(row(page, "m1")).toContainText("Meeting");
  await expect(row(page, "m2")).toContainText("Meeting");
  await expect(row(page, "late")).toContainText("Note");
  await expect(row(page, "m1").getByTestId("item-time")).toHaveText("12:20 AM");
  await expect(row(page, "late").getByTestId("item-time")).toHaveText("11:45 PM");
  await expect(row(page, "m3").getByTestId("item-time")).toHaveText("11:05 AM");

  await page.getByRole("button", { name: "View all 6 notes" }).click();
  await expect(page.getByRole("button", { name: /View all/ })).toHaveCount(0);
  await expect(page.getByTestId("day-heading")).toHaveText(["Today", "Yesterday", "Mon, Mar 9", "Wed, Dec 31"]);
  await expect(row(page, "year").getByTestId("item-time")).toHaveText("11:59 PM");
});

test("count lines of a folder and of an empty library", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", kNow, { tags: ["folder:f1"] }), note("n2", kNow)], folders: [{ id: "f1", name: "Physics" }] });
  const page = await open("/notes?folderId=f1", { storage: signedInStorage() });
  await expect(page.getByTestId("count-line")).toHaveText("1 note in this folder");
  await expect(page.getByRole("navigation", { name: "Breadcrumb" })).toContainText("/Physics");
  await expect(page.getByRole("button", { name: "Add Meetings" })).toBeVisible();

  workspace(bridge, { folders: [] });
  await page.goto("/notes");
  await expect(page.getByTestId("count-line")).toHaveText("0 notes · 0 folders");
  await expect(page.getByText("No Notes Yet")).toBeVisible();
  await expect(page.getByText("Start writing to capture your thoughts.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Add Meetings" })).toHaveCount(0);
  await page.getByRole("button", { name: "Create note" }).click();
  await expect(page).toHaveURL(/noteId=new-1/);
});

test("inline rename: Enter saves the trimmed title, blanks and Escape change nothing", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", kNow, { title: "Plan" })], lectures: [meeting("m1", kNow - kHour, { title: "Standup" })] });
  const page = await open("/notes", { storage: signedInStorage() });
  const rename = async (id: string) => {
    await row(page, id).getByRole("button", { name: /More actions/ }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    return page.getByRole("textbox", { name: "Note title" });
  };
  let field = await rename("n1");
  await expect(field).toBeFocused();
  await field.fill("  Plan B  ");
  // Clicking the row while renaming does not open it.
  await row(page, "n1").click({ position: { x: 10, y: 10 } });
  await expect(page).not.toHaveURL(/noteId/);
  await field.press("Enter");
  await expect(row(page, "n1").getByTestId("item-title")).toHaveText("Plan B");
  await expect.poll(() => bridge.sent("update_workspace_note")).toEqual([{ id: "n1", title: "Plan B", content: "", isPinned: false, tags: [] }]);

  field = await rename("m1");
  await field.fill("   ");
  await page.getByRole("button", { name: "Confirm rename" }).click();
  await expect(row(page, "m1").getByTestId("item-title")).toHaveText("Standup");
  field = await rename("m1");
  await field.fill("Daily");
  await field.press("Escape");
  await expect(row(page, "m1").getByTestId("item-title")).toHaveText("Standup");
  field = await rename("m1");
  await field.fill("Daily");
  await page.getByRole("button", { name: "Confirm rename" }).click();
  await expect.poll(() => bridge.sent("lectures_update")).toEqual([{ input: { id: "m1", title: "Daily" } }]);
  // The meeting's notes were never read: renaming it writes no notes.
  expect(bridge.sent("notes_update")).toEqual([]);
});

test("menus close on a press outside; the trash view has its own entries", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", kNow, { title: "Plan" }), note("n2", kNow - kHour, { title: "Old", tags: ["system:trash"] })] });
  const page = await open("/notes", { storage: signedInStorage() });
  await expect.poll(() => titles(page)).toEqual(["Plan"]);
  await row(page, "n1").getByRole("button", { name: /More actions/ }).click();
  const menu = page.getByRole("menu");
  await expect(menu.getByRole("menuitem")).toHaveText(["Rename", "Delete"]);
  await expect(menu.getByRole("separator")).toHaveCount(1);
  await page.mouse.click(5, 400);
  await expect(menu).toHaveCount(0);
  await expect(page).not.toHaveURL(/noteId/);

  await page.goto("/notes?folderId=system%3Atrash");
  await expect(page.getByRole("button", { name: "Refresh" })).toHaveCount(0);
  await expect.poll(() => titles(page)).toEqual(["Old"]);
  await row(page, "n2").getByRole("button", { name: /More actions/ }).click();
  await expect(menu.getByRole("menuitem")).toHaveText(["Restore", "Delete Forever"]);
  await page.keyboard.press("Escape");
  await row(page, "n2").click();
  await expect(page).toHaveURL(/noteId=n2/);
});

test("refresh: a toast, a spin that stops 500 ms after the answer, presses meanwhile ignored", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", kNow)] });
  let answer: () => void = () => {};
  const page = await open("/notes", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(row(page, "n1")).toBeVisible();
  bridge.on("get_workspace_notes", () => new Promise((resolve) => (answer = () => resolve([note("n1", kNow)]))));
  await page.clock.pauseAt(Date.now() + 1000);
  const button = page.getByRole("button", { name: "Refresh" });
  await button.click();
  await button.click();
  await expect.poll(() => bridge.sent("get_workspace_notes").length).toBe(2);
  await expect(page.getByTestId("refresh-icon")).toHaveClass(/animate-spin/);
  answer();
  await expect(toast(page, "Notes & workspace refreshed")).toBeVisible();
  await button.click();
  await page.clock.runFor(499);
  await expect(page.getByTestId("refresh-icon")).toHaveClass(/animate-spin/);
  expect(bridge.sent("get_workspace_notes")).toHaveLength(2);
  await page.clock.runFor(1);
  await expect(page.getByTestId("refresh-icon")).not.toHaveClass(/animate-spin/);
});
