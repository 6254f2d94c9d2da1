// The calendar: its sync dialog (secret address, Google sign-in, events pushed to a routed
// Calendar API) and the watcher that starts recordings.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

const kAddress = "https://calendar.google.com/calendar/ical/ada/private-5ecr3t/basic.ics";
const kFeed = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Lecture 1\r\nDTSTART:20260725T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR";

function tokenStore(bridge: MockBridge) {
  const tokens = new Map<string, string>();
  const id = (args: Record<string, unknown>) => (args.input as { provider_id: string }).provider_id;
  bridge.on("settings_get_provider_token", (args) => tokens.get(id(args)) ?? null);
  bridge.on("settings_set_provider_token", (args) => {
    tokens.set(id(args), (args.input as { token: string }).token);
    return true;
  });
  bridge.on("settings_remove_provider_token", (args) => {
    tokens.delete(id(args));
    return true;
  });
  return tokens;
}

async function openSyncDialog(page: Page) {
  await page.getByTestId("integration-lumora.google-calendar").click();
  await page.getByRole("button", { name: "Open Calendar Connect Modal" }).click();
  const sync = page.getByRole("dialog", { name: "Google Calendar Integration" });
  await expect(sync).toBeVisible();
  return sync;
}

test("a failing secret address never shows, logs or stays in the page; a good one lives only in the credential store", async ({ open, bridge }) => {
  test.setTimeout(90_000);
  const tokens = tokenStore(bridge);
  bridge.refuse("fetch_ical_feed", `Network error: GET ${kAddress} failed (${encodeURIComponent(kAddress)})`);
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  const consoleText: string[] = [];
  page.on("console", (m) => consoleText.push(m.text()));
  const sync = await openSyncDialog(page);
  await sync.getByRole("button", { name: "Or sync directly with Secret Address URL (Zero-OAuth)" }).click();
  await sync.getByPlaceholder(/calendar\.google\.com/).fill(kAddress);
  await sync.getByRole("button", { name: "Sync with Secret Address" }).click();
  await expect(sync.getByRole("alert")).toContainText("Network error: GET [private address] failed");
  await screen(page, "mock-calendar-sync-error");
  const secret = "private-5ecr3t";
  expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain(secret);
  expect(consoleText.join("\n")).not.toContain(secret);
  expect(JSON.stringify(bridge.sent("logger_write"))).not.toContain(secret);
  expect(JSON.stringify(await page.evaluate(() => ({ ...localStorage })))).not.toContain(secret);

  bridge.on("fetch_ical_feed", kFeed);
  await sync.getByRole("button", { name: "Sync with Secret Address" }).click();
  await expect(page.getByRole("dialog", { name: "Google Calendar Integration" })).toHaveCount(0);
  expect(tokens.get("lumora.google-calendar.ical")).toBe(kAddress);
  const stored = await page.evaluate(() => localStorage.getItem("lumora_calendar_storage"));
  expect(stored).toContain("Lecture 1");
  expect(stored).not.toContain(secret);
  expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain(secret);

  // Disconnecting forgets the address and the events.
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await page.getByTestId("integration-lumora.google-calendar").click();
  await page.getByRole("button", { name: "Disconnect Calendar" }).click();
  await expect.poll(() => tokens.has("lumora.google-calendar.ical")).toBe(false);
  await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem("lumora_calendar_storage")!).state.events.length)).toBe(0);
});

const outcomes: Array<[string, (bridge: MockBridge, page: Page) => Promise<void>, string | null]> = [
  ["an access token connects", async (bridge) => bridge.emit("oauth_id_token", JSON.stringify({ access_token: "ya29.tok", email: "ada@example.org" })), null],
  ["an error shows its text", async (bridge) => bridge.emit("oauth_error", "access_denied"), "access_denied"],
  ["120 s without an answer times out", async (_, page) => page.clock.runFor(120_000), "Google sign-in timed out. Please try again."],
];

for (const [name, outcome, error] of outcomes)
  test(`Google sign-in: ${name}`, async ({ open, bridge }) => {
    tokenStore(bridge);
    bridge.on("google_auth_url", "https://accounts.google.com/o/oauth2/v2/auth?client_id=x").on("plugin:opener|open_url", null);
    bridge.on("fetch_url_with_auth", JSON.stringify({ items: [{ id: "g1", summary: "Exam prep", start: { dateTime: "2026-07-25T10:00:00Z" }, end: { dateTime: "2026-07-25T11:00:00Z" } }] }));
    const page = await open("/settings?tab=integrations", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
    const sync = await openSyncDialog(page);
    await sync.getByRole("button", { name: "Connect Google Account" }).click();
    await expect(sync.getByText("Waiting for Google Authorization...")).toBeVisible();
    await expect.poll(() => bridge.sent("plugin:opener|open_url").length).toBe(1);
    expect(bridge.sent("google_auth_url")).toEqual([{ purpose: "calendar" }]);
    await expect.poll(() => bridge.listening("oauth_error")).toBe(1);
    await outcome(bridge, page);
    if (error) {
      await expect(sync.getByRole("alert")).toContainText(error);
    } else {
      await expect(page.getByRole("dialog", { name: "Google Calendar Integration" })).toHaveCount(0);
      const [request] = bridge.sent("fetch_url_with_auth");
      expect(request.token).toBe("ya29.tok");
      const url = new URL(String(request.url));
      expect(url.pathname).toBe("/calendar/v3/calendars/primary/events");
      expect(Object.fromEntries([...url.searchParams].filter(([k]) => k !== "timeMin"))).toEqual({ singleEvents: "true", orderBy: "startTime", maxResults: "30" });
      expect(await page.evaluate(() => localStorage.getItem("lumora_calendar_storage"))).not.toContain("ya29.tok");
    }
    await expect.poll(() => bridge.listening("oauth_id_token")).toBe(0);
  });

// The watcher, on the page's own clock (UTC here). Its checks run every 60 s from the moment
// the layout mounted (between 09:58 and 09:59), so each event start is seen by one or two.
const kWatcherStart = new Date("2026-07-25T09:58:00Z");
const kPaused = new Date("2026-07-25T09:59:00Z");

function storedCalendar(events: unknown[], mapping: Record<string, string> = {}) {
  return JSON.stringify({ state: { events, isConnected: true, calendarEmail: "ada@example.org", lastSyncedAt: null, autoSyncEnabled: true, eventFolderMapping: mapping }, version: 0 });
}
const event = (id: string, title: string, startTime: string) => ({ id, title, dateStr: "2026-07-25", startTime, type: "google" });

test("the watcher starts one recording as an event begins, another after the 5-minute mark; auto_wake_live files into the mapped folder", async ({ open, bridge }) => {
  test.setTimeout(90_000);
  bridge.on("start_native_recording", null).on("lectures_update", (args) => args.input);
  const page = await open("/", {
    storage: signedInStorage({
      lumora_calendar_storage: storedCalendar([event("a", "Standup", "10:00 AM"), event("c", "Overlap", "10:01 AM"), event("b", "Design review", "10:06 AM")], { b: "folder-reviews" }),
    }),
    beforeLoad: (p) => p.clock.install({ time: kWatcherStart }),
  });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.clock.pauseAt(kPaused);
  const starts = () => bridge.sent("start_native_recording").length;

  await page.clock.runFor(120_000); // to 10:01: Standup has begun
  await expect(page.getByText('Auto-starting recording for "Standup"')).toBeVisible();
  await expect.poll(starts).toBe(1);
  await page.clock.runFor(240_000); // to 10:05: Overlap began while the mark was set
  expect(starts()).toBe(1);
  await page.clock.runFor(120_000); // to 10:07: the mark was cleared, Design review begins
  await expect(page.getByText('Auto-starting recording for "Design review"')).toBeVisible();
  await expect.poll(starts).toBe(2);
  await expect(page.getByText('Auto-starting recording for "Overlap"')).toHaveCount(0);

  // A recording the extension started now is filed with the event within 15 minutes.
  bridge.emit("auto_wake_live", JSON.stringify("lecture-42"));
  await expect.poll(() => bridge.sent("lectures_update")).toEqual([{ input: { id: "lecture-42", folderId: "folder-reviews" } }]);
});

test("with automatic recording turned off nothing starts", async ({ open, bridge }) => {
  bridge.on("start_native_recording", null);
  const page = await open("/", {
    storage: signedInStorage({
      lumora_calendar_storage: storedCalendar([event("a", "Standup", "10:00 AM")]),
      lumora_local_settings: JSON.stringify({ state: { autoStartRecording: false }, version: 0 }),
    }),
    beforeLoad: (p) => p.clock.install({ time: kWatcherStart }),
  });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.clock.pauseAt(kPaused);
  await page.clock.runFor(180_000);
  // Anything the watcher's checks sent has reached the program before this event's answer.
  const lists = bridge.sent("lectures_list").length;
  bridge.emit("refresh_lectures", null);
  await expect.poll(() => bridge.sent("lectures_list").length).toBeGreaterThan(lists);
  expect(bridge.sent("start_native_recording")).toEqual([]);
});
