// The desktop companion against a scripted program, on the page's own clock.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

const kStart = new Date("2026-07-25T09:50:00Z");

function calendarWith(events: unknown[]) {
  return JSON.stringify({ state: { events, isConnected: true, eventFolderMapping: {} }, version: 0 });
}

async function openAt(open: (path: string, o: object) => Promise<Page>, bridge: MockBridge, storage: Record<string, string> = {}) {
  bridge.on("get_all_action_items", [
    { id: "b1", lectureId: "L1", task: "Email the deck", priority: "high", lectureTitle: "Kickoff" },
    { id: "b2", lectureId: "L1", task: "Book the room", priority: "urgent" },
  ]);
  bridge.on("get_workspace_notes", [{ id: "n1", title: "Scratch", content: "<p>[ ] Send slides [12:04]</p>", updatedAt: 1 }]);
  bridge.on("lectures_list", [{ id: "L1", title: "Quantum kickoff", createdAt: "2026-07-01", description: "Qubits and gates for the new team" }]);
  bridge.on("update_action_item_status", null).on("update_workspace_note", null);
  const page = await open("/", {
    storage: signedInStorage(storage),
    beforeLoad: (p: Page) => p.clock.install({ time: new Date(kStart.getTime() - 60_000) }),
  });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.clock.pauseAt(kStart);
  return page;
}

const pet = (page: Page) => page.getByRole("button", { name: "Open Nova Companion" });

test("hover label and view follow the day: a meeting first, snoozed for 5 minutes, then the tasks", async ({ open, bridge }) => {
  const page = await openAt(open, bridge, {
    lumora_calendar_storage: calendarWith([{ id: "m1", title: "Quantum sync", dateStr: "2026-07-25", startTime: "9:55 AM", endTime: "10:20 AM", type: "google" }]),
  });
  await page.clock.runFor(20_000); // one look of the meeting watch at 09:50
  await pet(page).hover();
  await expect(page.getByTestId("companion-label")).toHaveText("In 5m: Quantum sync");
  await pet(page).click();
  const panel = page.getByRole("dialog", { name: "Nova Companion" });
  await expect(panel.getByText("Starts in 5m")).toBeVisible();
  await expect(panel.getByText(/^Prior Note: Qubits and gates for the new team\.\.\.$/)).toBeVisible();
  await screen(page, "mock-companion-agenda");
  await panel.getByRole("button", { name: "Snooze 5m" }).click();
  await expect(page.getByText("Meeting alert snoozed for 5 minutes")).toBeVisible();
  // Snoozed, the meeting is only the next one on the calendar.
  await expect(panel.getByText("Next on Calendar Today")).toBeVisible();
  await expect(panel.getByText("Starts in 5m")).toHaveCount(0);
  // The watch looks again every 20 s; 5 minutes after the snooze the meeting is back.
  await page.clock.runFor(320_000);
  await expect(panel.getByText("Happening Now")).toBeVisible();

  await panel.getByRole("button", { name: "Tasks", exact: true }).click();
  await expect(panel.getByText(/^"/)).toHaveText(['"Book the room"', '"Email the deck"', '"Send slides"']);
  await panel.getByRole("button", { name: "Done" }).first().click();
  await expect(page.getByText("Action item completed!")).toBeVisible();
  await expect.poll(() => bridge.sent("update_action_item_status")).toEqual([{ lectureId: "L1", task: "Book the room", status: "done" }]);
  await panel.getByRole("button", { name: "Close Assistant" }).click();
  await expect(panel).toHaveCount(0);
});

test("without meetings the panel opens on tasks; the search finds tasks first, then notes", async ({ open, bridge }) => {
  const page = await openAt(open, bridge);
  await pet(page).hover();
  await expect(page.getByTestId("companion-label")).toHaveText("Nova • 3 tasks due");
  await pet(page).click();
  const panel = page.getByRole("dialog", { name: "Nova Companion" });
  await expect(panel.getByRole("button", { name: "Tasks", exact: true })).toHaveAttribute("aria-pressed", "true");
  await panel.getByRole("textbox", { name: "Ask the companion" }).fill("QUANTUM");
  await expect(panel.getByText('Search results for "QUANTUM"')).toBeVisible();
  await expect(panel.getByText("Qubits and gates for the new team")).toBeVisible();
  await panel.getByRole("textbox", { name: "Ask the companion" }).fill("deck");
  await expect(panel.getByText('Action item from "Kickoff"')).toBeVisible();
  await panel.getByRole("textbox", { name: "Ask the companion" }).fill("nothing-like-this");
  await expect(panel.getByText("No matching notes or action items found.")).toBeVisible();
});

test("a paused session resumes, ticks while the companion is tucked away and ends with the toast", async ({ open, bridge }) => {
  test.setTimeout(90_000);
  // A session paused with 30 s of 25 minutes left.
  const page = await openAt(open, bridge, {
    lumora_focus_companion_store: JSON.stringify({ state: { completedSessions: 0, mode: "focus", totalDuration: 1500, timeLeft: 30 }, version: 0 }),
  });
  await pet(page).click();
  const panel = page.getByRole("dialog", { name: "Nova Companion" });
  await panel.getByRole("button", { name: "Focus", exact: true }).click();
  await expect(panel.getByTestId("focus-time")).toHaveText("00:30");
  await panel.getByRole("button", { name: "Resume" }).click();
  await page.clock.runFor(5_000);
  await expect(panel.getByTestId("focus-time")).toHaveText("00:25");
  await pet(page).hover();
  await expect(page.getByTestId("companion-label")).toHaveCount(0); // the panel is open: no label

  // Tuck it away from the settings' Pets tab (no reload): the timer keeps going.
  await page.evaluate(() => {
    window.history.pushState(null, "", "/settings?tab=pets");
    window.dispatchEvent(new PopStateEvent("popstate"));
  });
  await page.getByRole("button", { name: "Dewey" }).first().click();
  await expect(page.getByRole("button", { name: "Open Dewey Companion" })).toBeVisible();
  await page.getByRole("button", { name: "Tuck Away Pet" }).click();
  await expect(page.getByTestId("companion")).toHaveCount(0);
  await page.clock.runFor(25_000);
  await expect(page.getByText("Focus session complete! Time for a refreshing break 🎉")).toBeVisible();
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem("lumora_focus_companion_store")))!).state).toMatchObject({ completedSessions: 1, timeLeft: 0 });

  await page.getByRole("button", { name: "Show Pet" }).click();
  await page.getByRole("button", { name: "Open Dewey Companion" }).click();
  const dewey = page.getByRole("dialog", { name: "Dewey Companion" });
  await dewey.getByRole("button", { name: "Focus", exact: true }).click();
  await dewey.getByRole("button", { name: "Start 25m Focus" }).click();
  await expect(dewey.getByTestId("focus-time")).toHaveText("25:00");
  await page.clock.runFor(1_000);
  await expect(dewey.getByTestId("focus-time")).toHaveText("24:59");
});

test("dragging the companion keeps the new place under pet-position", async ({ open, bridge }) => {
  const page = await openAt(open, bridge, { "pet-position": JSON.stringify({ x: -10, y: -20 }) });
  const box = (await pet(page).boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x - 100, box.y - 50, { steps: 8 });
  await page.mouse.up();
  const saved = async () => JSON.parse((await page.evaluate(() => localStorage.getItem("pet-position")))!) as { x: number; y: number };
  await expect.poll(async () => (await saved()).x).toBeLessThan(-60);
  expect((await saved()).y).toBeLessThan(-40);
  await expect(page.getByRole("dialog", { name: "Nova Companion" })).toHaveCount(0);
});
