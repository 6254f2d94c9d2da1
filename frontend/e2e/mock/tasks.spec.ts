// The tasks page against a scripted bridge: the merged list, ticks written back per source,
// the sync dialog's four ways out, and the calendar (views, reschedule by drag, the event
// dialog, focus syncs that do not pile up).
import type { Page } from "@playwright/test";
import { screenshotDir } from "../fixtures/realProgram";
import { join } from "node:path";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Pictures for a person to look at (build/e2e-screenshots).
const shot = (page: Page, name: string) => page.screenshot({ path: join(screenshotDir, `mock-${name}.png`) });


const kNoteContent = "<p>- [x] Book room ASAP</p><p>[ ] Call Bob</p><p>[ ] Call Bob</p>";

function sources(bridge: MockBridge, tokens: Record<string, string> = {}) {
  let notes = [{ id: "n1", title: "Plan", content: kNoteContent, updatedAt: "2026-03-14T11:00:00Z" }];
  bridge.on("get_all_action_items", [
    { id: "m1", lectureId: "L1", lectureTitle: "Standup", task: "[12:34] Send the slides", owner: "Sam", priority: "urgent", status: "pending" },
    { id: "m2", lectureId: "L1", lectureTitle: "Standup", task: "Done already", owner: "Me", status: "done" },
  ]);
  bridge.on("get_workspace_notes", () => notes);
  bridge.on("update_workspace_note", (a) => void (notes = notes.map((n) => (n.id === a.id ? { ...n, content: String(a.content) } : n))));
  bridge.on("update_action_item_status", null);
  const store = { ...tokens };
  bridge.on("settings_get_provider_token", (a) => store[String((a.input as { provider_id: string }).provider_id)] ?? null);
  bridge.on("settings_set_provider_token", (a) => {
    const input = a.input as { provider_id: string; token: string };
    store[input.provider_id] = input.token;
  });
  return { notes: () => notes, tokens: store };
}

const row = (page: Page, id: string) => page.locator(`[data-task-id="${id}"]`);
const texts = (page: Page) => page.getByTestId("task-text");
const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("lumora_custom_global_tasks") ?? "null"));

test("add, tick per source, remove", async ({ open, bridge }) => {
  const src = sources(bridge);
  const page = await open("/tasks", { storage: signedInStorage() });
  await expect(texts(page)).toHaveText(["Send the slides", "Call Bob", "Call Bob"]);
  await expect(row(page, "m1")).toContainText("⏱ 12:34");
  await shot(page, "tasks-list");
  await expect(page.getByTestId("summary")).toHaveText("3 pending tasks · 2 completed");
  await expect(page.getByTestId("urgent-banner")).toHaveText("1 urgent item require attentionView urgent →");

  // Ctrl+K focuses the task field and also opens the search palette, whose field takes the
  // focus; closing the palette leaves the typing in the task field.
  await page.keyboard.press("Control+k");
  await expect(page.getByRole("dialog", { name: "Universal Search" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog", { name: "Universal Search" })).toHaveCount(0);
  await page.getByPlaceholder("Add an action item… (Press Enter to save)").focus();
  await page.keyboard.type("Buy milk");
  await page.keyboard.press("Enter");
  await expect(texts(page).first()).toHaveText("Buy milk");
  const typed = await stored(page);
  expect(typed).toHaveLength(1);
  expect(typed[0]).toMatchObject({ task: "Buy milk", owner: "Me", priority: "medium", category: "general", status: "todo" });

  // A typed item: the stored list is rewritten.
  await row(page, typed[0].id).getByRole("button", { name: "Mark complete" }).click();
  await expect.poll(async () => (await stored(page))[0].status).toBe("done");
  // A note item: only the first unticked mark of its text turns.
  await row(page, "note_task_n1_3").getByRole("button", { name: "Mark complete" }).click();
  await expect.poll(() => src.notes()[0].content).toBe("<p>- [x] Book room ASAP</p><p>[x] Call Bob</p><p>[ ] Call Bob</p>");
  expect(bridge.sent("update_workspace_note")).toEqual([{ id: "n1", title: "Plan", content: src.notes()[0].content }]);
  // A meeting item: the program's status command with the text as shown.
  await row(page, "m1").getByRole("button", { name: "Mark complete" }).click();
  await expect.poll(() => bridge.sent("update_action_item_status")).toEqual([{ lectureId: "L1", task: "Send the slides", status: "done" }]);
  await page.getByRole("tab", { name: /Completed/ }).click();
  await expect(texts(page)).toHaveCount(5);
  await row(page, "note_task_n1_1").getByRole("button", { name: "Mark incomplete" }).click();
  await expect.poll(() => src.notes()[0].content).toContain("<p>- [ ] Book room ASAP</p>");

  await row(page, "m2").hover();
  await row(page, "m2").getByRole("button", { name: "Delete task" }).click();
  await expect(page.getByText("Task removed")).toBeVisible();
  await expect(row(page, "m2")).toHaveCount(0);

});

test("a typed item that cannot be stored stays in the list until the page closes", async ({ open, bridge }) => {
  sources(bridge);
  const page = await open("/tasks", { storage: signedInStorage() });
  await page.evaluate(() => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === "lumora_custom_global_tasks") throw new DOMException("full", "QuotaExceededError");
      return set.call(this, key, value);
    };
  });
  await page.getByPlaceholder("Add an action item… (Press Enter to save)").fill("Buy milk");
  await page.keyboard.press("Enter");
  await expect(texts(page).first()).toHaveText("Buy milk");
  await page.getByRole("button", { name: "Refresh" }).click();
  await expect(page.getByText("Action items refreshed")).toBeVisible();
  await expect(texts(page)).toContainText(["Buy milk"]);
  await page.locator("li", { hasText: "Buy milk" }).getByRole("button", { name: "Mark complete" }).click();
  await page.getByRole("button", { name: "Refresh" }).click();
  await page.getByRole("tab", { name: /Completed/ }).click();
  await expect(texts(page)).toContainText(["Buy milk"]);
  expect(await stored(page)).toBeNull();
});

test("the taskId item shows on every tab, highlighted, whatever q says", async ({ open, bridge }) => {
  sources(bridge);
  const page = await open("/tasks?taskId=m2&q=nothing", { storage: signedInStorage() });
  await expect(page.getByTestId("filter-banner")).toHaveText('Filtered for: "nothing"Clear');
  for (const tab of ["All", "My Tasks", "Urgent", "Completed"]) {
    await page.getByRole("tab", { name: new RegExp(tab) }).click();
    await expect(texts(page)).toHaveText(["Done already"]);
    await expect(row(page, "m2")).toHaveAttribute("data-highlight", "true");
  }
  await page.getByRole("button", { name: "Clear" }).click();
  await expect(page.getByTestId("filter-banner")).toHaveCount(0);
  await expect(row(page, "m2")).toHaveCount(1);
});

test("sync dialog: everything shown when none is pending, Slack setup and post, Notion forms, copy, e-mail", async ({ open, bridge }) => {
  const src = sources(bridge);
  bridge.on("get_all_action_items", [{ id: "m2", lectureId: "L1", lectureTitle: "Standup", task: "Done already", owner: "Me", status: "done" }]);
  bridge.on("get_workspace_notes", []);
  bridge.on("execute_integration", null);
  bridge.on("push_task_to_notion", null);
  bridge.on("plugin:opener|open_url", null);
  test.setTimeout(60_000);
  const page = await open("/tasks", { storage: signedInStorage() });
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.getByRole("tab", { name: /Completed/ }).click();
  await page.getByRole("button", { name: /^Sync/ }).click();
  const dialog = page.getByRole("dialog", { name: "Sync Action Items" });
  await expect(dialog).toContainText("1 Tasks");
  await shot(page, "tasks-sync-dialog");

  const slack = dialog.getByRole("region", { name: "Slack Channel" });
  await expect(slack).toContainText("Setup Required");
  await slack.getByRole("button", { name: "Connect" }).click();
  await expect(slack.getByText("How to get your Slack Webhook")).toBeVisible();
  await expect(slack.getByRole("button", { name: "Save & Connect Slack" })).toBeDisabled();
  await slack.getByLabel("Incoming Webhook URL").fill("  https://hooks.example.test/T1  ");
  await slack.getByRole("button", { name: "Save & Connect Slack" }).click();
  await expect(page.getByText("Slack Webhook connected successfully!")).toBeVisible();
  expect(src.tokens["lumora.slack"]).toBe("https://hooks.example.test/T1");
  await slack.getByRole("button", { name: "Post to Slack" }).click();
  await expect(page.getByText("Sent 1 action items to Slack!")).toBeVisible();
  expect(bridge.sent("execute_integration")).toEqual([{
    input: {
      plugin_id: "lumora.slack",
      action: "export",
      payload: { title: "Action Items Digest (1 tasks)", content: "• [ ] *1.* Done already *(@Me)*", summary: "Here are the latest pending action items extracted by LUMORA:" },
      auth_token: "https://hooks.example.test/T1",
    },
  }]);
  await expect(dialog).toHaveCount(0);

  await page.getByRole("button", { name: /^Sync/ }).click();
  const notion = dialog.getByRole("region", { name: "Notion Workspace" });
  await notion.getByRole("button", { name: "Connect" }).click();
  await notion.getByLabel("Integration Secret").fill("secret_1");
  await expect(notion.getByRole("button", { name: "Save & Connect Notion" })).toBeDisabled();
  await notion.getByLabel("Target Page ID (32-character string from Notion URL)").fill(" abc ");
  await notion.getByRole("button", { name: "Save & Connect Notion" }).click();
  await expect(page.getByText("Notion connected successfully!")).toBeVisible();
  expect(JSON.parse(src.tokens["lumora.notion"])).toEqual({ token: "secret_1", pageId: "abc" });
  await notion.getByRole("button", { name: "Push to Notion" }).click();
  await expect(page.getByText("Synced 1 action items to Notion!")).toBeVisible();
  const pushed = bridge.sent("push_task_to_notion")[0].input as Record<string, string>;
  expect(pushed).toMatchObject({ token: "secret_1", pageId: "abc" });
  expect(pushed.content).toContain("- [x] Done already *(@Me)* *(Source: Standup)*");
  await expect(dialog).toHaveCount(0);

  await page.getByRole("button", { name: /^Sync/ }).click();
  await dialog.getByRole("region", { name: "Copy as Markdown Checklist" }).getByRole("button", { name: "Copy" }).click();
  await expect(page.getByText("Checklist copied to clipboard!")).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toContain("*Exported from LUMORA Meeting Assistant (1 tasks)*");
  await dialog.getByRole("region", { name: "Email Task Digest" }).getByRole("button", { name: "Email" }).click();
  await expect(page.getByText("Opened email draft with action items!")).toBeVisible();
  const mail = new URL(String(bridge.sent("plugin:opener|open_url")[0].url));
  expect(mail.protocol).toBe("mailto:");
  expect(mail.searchParams.get("body")).toContain("- [x] Done already");
  await expect(dialog).toContainText("Showing 1 action items");
});

test("a stored Notion credential without a page opens the form", async ({ open, bridge }) => {
  sources(bridge, { "lumora.notion": '{"secret":"s"}' });
  const page = await open("/tasks", { storage: signedInStorage() });
  await page.getByRole("button", { name: /^Sync/ }).click();
  const notion = page.getByRole("region", { name: "Notion Workspace" });
  await notion.getByRole("button", { name: "Push to Notion" }).click();
  await expect(page.getByText("Missing Notion Secret or Page ID.")).toBeVisible();
  await expect(notion.getByText("How to connect your Notion page")).toBeVisible();
  expect(bridge.sent("push_task_to_notion")).toEqual([]);
});

function calendarStorage(events: unknown[]) {
  return signedInStorage({
    lumora_calendar_storage: JSON.stringify({
      state: { events, isConnected: true, calendarEmail: null, lastSyncedAt: null, autoSyncEnabled: true, eventFolderMapping: {} },
      version: 0,
    }),
  });
}

test("calendar: month cells, reschedule by drag, week and day grids, the event dialog", async ({ open, bridge }) => {
  sources(bridge);
  const events = [
    { id: "e1", title: "Lab", dateStr: "2026-08-05", startTime: "3:00 PM", endTime: "12:30 PM", timeRange: "3:00 PM – 12:30 PM", type: "lumora", color: "#10b981" },
    { id: "e2", title: "Review", dateStr: "2026-08-05", startTime: "9:00 AM", endTime: "10:30 AM", type: "lumora", description: "Chapter 4" },
  ];
  const page = await open("/tasks?view=calendar", {
    storage: calendarStorage(events),
    beforeLoad: (p) => p.clock.setFixedTime(new Date(2026, 7, 5, 10, 30)),
  });
  const month = page.getByTestId("month-grid");
  await expect(month.getByRole("gridcell")).toHaveCount(42);
  await expect(page.getByTestId("view-badge")).toHaveText("Month View");
  await expect(page.getByTestId("range")).toHaveText("Aug 1, 2026 – Aug 31, 2026");
  const cell = (d: string) => month.locator(`[data-date="${d}"]`);
  await expect(cell("2026-08-05")).toContainText("Lab");
  await shot(page, "tasks-month");

  await cell("2026-08-05").locator('[data-event-id="e1"]').dragTo(cell("2026-08-12"));
  await expect(page.getByText("Event rescheduled")).toBeVisible();
  await expect(cell("2026-08-12")).toContainText("Lab");
  const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("lumora_calendar_storage")!).state.events);
  expect(saved.find((e: { id: string }) => e.id === "e1").dateStr).toBe("2026-08-12");

  await page.getByRole("radio", { name: "week" }).click();
  await expect(page.getByTestId("view-badge")).toHaveText("Week 1");
  await expect(page.getByTestId("range")).toHaveText("Aug 2, 2026 – Aug 8, 2026");
  const review = page.getByTestId("time-grid").locator('[data-event-id="e2"]');
  await expect(review).toHaveCSS("top", "540px");
  await expect(review).toHaveCSS("height", "90px");
  await expect(page.getByTestId("now-line")).toHaveCSS("top", "630px");
  await shot(page, "tasks-week");

  await page.getByRole("radio", { name: "day" }).click();
  await expect(page.getByTestId("schedule")).toContainText("Review");
  await shot(page, "tasks-day");
  await page.getByRole("button", { name: "Next", exact: true }).click();
  await expect(page.getByTestId("schedule")).toContainText("No events scheduled for this day.");
  await page.getByTestId("time-grid").locator('[data-hour="14"]').click();
  const dialog = page.getByRole("dialog", { name: "New Event" });
  await expect(dialog.getByLabel("Start")).toHaveValue("14:00");
  await expect(dialog.getByLabel("Date")).toHaveValue("2026-08-06");
  await dialog.getByPlaceholder("Event Title").fill("  Study group ");
  await dialog.getByRole("button", { name: "Slate Blue" }).click();
  await dialog.getByRole("button", { name: "Create Event" }).click();
  await expect(page.getByText("Event created successfully")).toBeVisible();
  await expect(page.getByTestId("schedule")).toContainText("Study group");
  const created = (await page.evaluate(() => JSON.parse(localStorage.getItem("lumora_calendar_storage")!).state.events)).at(-1);
  expect(created).toMatchObject({ title: "Study group", dateStr: "2026-08-06", startTime: "2:00 PM", endTime: "12:30 PM", color: "#1E4D74", type: "lumora", dayNum: 6, monthStr: "Aug", dayOfWeek: "Thu" });

  await page.getByTestId("schedule").getByRole("button", { name: /Study group/ }).click();
  const details = page.getByRole("dialog", { name: "Event Details" });
  await expect(details).toContainText("Slate Blue");
  await expect(details).toContainText("Thursday, August 6, 2026");
  await shot(page, "tasks-event-dialog");
  await details.getByRole("button", { name: "Edit" }).click();
  await expect(page.getByRole("dialog", { name: "Edit Event" }).getByLabel("End")).toHaveValue("12:30");
  await page.getByRole("dialog", { name: "Edit Event" }).getByRole("button", { name: "Cancel" }).click();
  await details.getByRole("button", { name: "Delete event" }).click();
  await expect(page.getByText("Event deleted")).toBeVisible();
  await expect(page.getByTestId("schedule")).toContainText("No events scheduled for this day.");
});

test("three focus events during one running sync fetch the feed once", async ({ open, bridge }) => {
  sources(bridge, { "lumora.google-calendar.ical": "https://calendar.example.test/private.ics" });
  let finish: ((text: string) => void) | null = null;
  bridge.on("fetch_ical_feed", () => new Promise<string>((r) => (finish = r)));
  const page = await open("/tasks?view=calendar", { storage: calendarStorage([]) });
  await expect(page.getByTestId("calendar")).toBeVisible();
  await expect.poll(() => bridge.sent("settings_get_provider_token").length).toBeGreaterThan(0);
  for (let i = 0; i < 3; i++) await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => bridge.sent("fetch_ical_feed")).toHaveLength(1);
  finish!("BEGIN:VCALENDAR\nEND:VCALENDAR");
  // Once that sync is over, a focus syncs again.
  await expect
    .poll(async () => {
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      return bridge.sent("fetch_ical_feed").length;
    })
    .toBe(2);
});
