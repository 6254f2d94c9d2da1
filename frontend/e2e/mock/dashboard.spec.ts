// The home page against a scripted bridge: the skeleton while loading, figures only when
// non-zero, the lecture to continue, the user's own tasks, coming events three at a time
// with their folder, and the extension banner.
import type { Page } from "@playwright/test";
import { screenshotDir } from "../fixtures/realProgram";
import { join } from "node:path";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Pictures for a person to look at (build/e2e-screenshots).
const shot = (page: Page, name: string) => page.screenshot({ path: join(screenshotDir, `mock-${name}.png`) });


function home(bridge: MockBridge, extra: { analytics?: object; cards?: number; extension?: boolean } = {}) {
  bridge.on("lectures_list", [
    { id: "l1", title: "Optics", createdAt: "2026-03-01T10:00:00Z", durationMs: 45 * 60_000, courseLabel: "PHY 101", folderId: "f1", isFavorite: true },
    { id: "l2", title: "Archived", createdAt: "2026-03-05T10:00:00Z", isArchived: true },
  ]);
  bridge.on("folders_list", [{ id: "f1", name: "Physics", color: null }]);
  bridge.on("dashboard_summary", { recentLectures: [], pinnedLectures: [], continueLearning: null });
  bridge.on("flashcards_due", Array.from({ length: extra.cards ?? 0 }, (_, i) => ({ id: `c${i}` })));
  bridge.on("get_learning_analytics", extra.analytics ?? { currentStreakDays: 0, totalHoursStudied: 0 });
  bridge.on("is_extension_connected", extra.extension ?? false);
  bridge.on("get_all_action_items", [
    { id: "a1", lectureId: "l1", lectureTitle: "Optics", task: "Mine by you", owner: "You", priority: "high" },
    { id: "a2", lectureId: "l1", lectureTitle: "Optics", task: "Sam's job", owner: "Sam" },
    { id: "a3", lectureId: "l1", lectureTitle: "Optics", task: "By my name", owner: "ada" },
  ]);
  bridge.on("get_workspace_notes", []);
  bridge.on("update_action_item_status", null);
}

function events(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    id: `e${i}`, title: `Event ${i}`, dateStr: `2026-03-${String(15 + i).padStart(2, "0")}`, dayNum: 15 + i, monthStr: "Mar", dayOfWeek: "Sun",
    timeRange: "9:00 AM – 10:00 AM", type: "lumora",
  }));
}

function withCalendar(n: number, connected = true) {
  return signedInStorage({
    lumora_calendar_storage: JSON.stringify({
      state: { events: events(n), isConnected: connected, calendarEmail: null, lastSyncedAt: null, autoSyncEnabled: false, eventFolderMapping: {} },
      version: 0,
    }),
  });
}

const rows = (page: Page) => page.getByRole("region", { name: "Coming up" }).locator("[data-event-id]");

test("the skeleton first; figures only when non-zero; continue learning; your tasks", async ({ open, bridge }) => {
  home(bridge, { analytics: { currentStreakDays: 4, totalHoursStudied: 0 }, cards: 2 });
  let release: (() => void) | null = null;
  bridge.on("dashboard_summary", () => new Promise((r) => (release = () => r({ continueLearning: null }))));
  const page = await open("/", { storage: signedInStorage() });
  await expect(page.getByRole("status", { name: "Loading dashboard" })).toBeVisible();
  await expect.poll(() => release !== null).toBe(true);
  release!();
  await expect(page.getByRole("status", { name: "Loading dashboard" })).toHaveCount(0);
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await expect(page.getByTestId("greeting")).toHaveText(/^Your Visual Meeting Copilot - (morning|afternoon|evening), Ada\.$/);
  await expect(page.getByTestId("streak")).toHaveAttribute("data-value", "4");
  await expect(page.getByTestId("streak")).toContainText("streak");
  await expect(page.getByTestId("hours")).toHaveCount(0);
  await expect(page.getByTestId("due")).toContainText("cards due");
  await expect(page.getByText("2 cards due")).toBeVisible();
  await expect(page.getByTestId("continue")).toContainText("PHY 101Optics45m");
  expect(bridge.sent("flashcards_due")).toEqual([{}]);

  const tasks = page.getByRole("region", { name: "Action items for you" });
  await expect(tasks.locator("[data-task-id]")).toHaveText([/Mine by you/, /By my name/]);
  await tasks.locator('[data-task-id="a1"]').getByRole("button", { name: "Mark complete" }).click();
  await expect.poll(() => bridge.sent("update_action_item_status")).toEqual([{ lectureId: "l1", task: "Mine by you", status: "done" }]);
  await expect(page.getByRole("region", { name: "Recent Lectures" }).locator("[data-lecture-id]")).toHaveCount(1);
  await shot(page, "dashboard");
});

test("with nothing loaded every section shows its empty state", async ({ open, bridge }) => {
  home(bridge, { extension: true });
  bridge.on("lectures_list", []);
  bridge.on("folders_list", []);
  bridge.refuse("get_all_action_items", "database is locked");
  bridge.refuse("get_learning_analytics", "database is locked");
  const page = await open("/", { storage: signedInStorage() });
  await expect(page.getByText("No lectures yet")).toBeVisible();
  await expect(page.getByText("All caught up")).toBeVisible();
  await expect(page.getByText("No action items assigned to you.")).toBeVisible();
  await expect(page.getByText("Connect Google Calendar to sync your real meetings, study sessions, and events.")).toBeVisible();
  await expect(page.getByRole("region", { name: "Recent Lectures" })).toHaveCount(0);
  await expect(page.getByRole("region", { name: "Collections" })).toHaveCount(0);
  await expect(page.getByRole("region", { name: "Browser extension" })).toHaveCount(0);
  await expect(page.getByTestId("streak")).toHaveCount(0);
});

test("coming up: seven events in pages of three; a row's folder from a new folder", async ({ open, bridge }) => {
  home(bridge);
  const folders = [{ id: "f1", name: "Physics", color: null }];
  bridge.on("folders_list", () => folders);
  bridge.on("create_folder", (a) => {
    const folder = { id: "f9", name: (a.input as { name: string }).name, color: null };
    folders.push(folder);
    return folder;
  });
  const page = await open("/", { storage: withCalendar(7) });
  await expect(rows(page)).toHaveText([/Event 0/, /Event 1/, /Event 2/]);
  const next = page.getByRole("button", { name: "Next Range" });
  await expect(page.getByRole("button", { name: "Previous Range" })).toBeDisabled();
  await next.click();
  await expect(rows(page)).toHaveText([/Event 3/, /Event 4/, /Event 5/]);
  await next.click();
  await expect(rows(page)).toHaveText([/Event 6/]);
  await expect(next).toBeDisabled();

  page.once("dialog", (d) => d.accept("Lab notes"));
  await rows(page).first().getByRole("button", { name: "Add to folder" }).click();
  const picker = page.getByRole("menu", { name: "Folder picker" });
  await expect(picker.getByRole("menuitem")).toHaveText(["My notes", "Physics", "New folder"]);
  await picker.getByRole("menuitem", { name: "New folder" }).click();
  await expect(rows(page).first().getByRole("button", { name: "Lab notes" })).toBeVisible();
  expect(bridge.sent("create_folder")[0]).toMatchObject({ input: { name: "Lab notes" } });

  await rows(page).first().getByText("Event 6").click();
  await expect(page).toHaveURL(/\/notes\?eventTitle=Event%206&eventTime=9%3A00%20AM%20%E2%80%93%2010%3A00%20AM&eventDate=Sun&folderId=f9$/);
});

for (const reducedMotion of ["reduce", "no-preference"] as const) {
  test(`extension banner: dismissed across a reload, hidden when the extension connects (${reducedMotion})`, async ({ browser, open, bridge }) => {
    void browser;
    home(bridge);
    const page = await open("/", { storage: signedInStorage() });
    await page.emulateMedia({ reducedMotion });
    const banner = page.getByRole("region", { name: "Browser extension" });
    await expect(banner).toContainText("Connect Lumora Chrome Extension");
    await expect.poll(() => bridge.listening("extension-status-changed")).toBe(1);
    bridge.emit("extension-status-changed", true);
    await expect(banner).toHaveCount(0);
    bridge.emit("extension-status-changed", false);
    await expect(banner).toBeVisible();
    await banner.getByRole("button", { name: "Dismiss" }).click();
    await expect(banner).toHaveCount(0);
    await page.reload();
    await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
    await expect(page.getByRole("region", { name: "Browser extension" })).toHaveCount(0);
    expect(await page.evaluate(() => localStorage.getItem("lumora_dismissed_extension_banner"))).toBe("true");
  });
}
