// The tasks page and the dashboard against the real program, on a seeded library of three
// lectures ("Lecture 0: …" to "Lecture 2: …", one folder) whose newest has a meeting summary
// with three action items, two days of study and two flashcards; Slack and Notion are
// build/fake-services. Figures and lists are compared with what the program's commands answer.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test } from "../fixtures/realProgram";

const kMeeting = "lecture-00002";
const kItems = [
  { task: "Send the slides", owner: "You", priority: "high", status: "todo", timestamp: "00:12:34" },
  { task: "Book the room", owner: "Sam", priority: "urgent", status: "todo" },
  { task: "Share the notes", owner: "Ada", priority: "low", status: "todo" },
];
const kIntelligence = JSON.stringify({
  executive_summary: "Planning meeting.",
  discussion_points: [],
  key_takeaways: [],
  crm_metadata: { action_items: kItems, decisions: [] },
});
const sql = (text: string) => `'${text.replace(/'/g, "''")}'`;

test.use({
  seed: ["lectures=3", "folders=1", "tags=0"],
  seedSql: [
    `INSERT INTO lecture_artifacts (id, lecture_id, artifact_type, content_json, generated_at, model_used, version, status)
     VALUES ('artifact-1', '${kMeeting}', 'lecture_intelligence', ${sql(kIntelligence)}, 1700000000000, 'seed', 1, 'done')`,
    `INSERT INTO study_streaks (id, date_str, duration_ms, activities_count, created_at)
     VALUES ('day-1', date('now', '-1 day'), 5400000, 2, 0), ('day-2', date('now'), 3600000, 1, 0)`,
  ],
  fakeServices: true,
});
test.describe.configure({ timeout: 90_000 });

interface Item {
  id: string;
  lectureId: string;
  task: string;
  owner?: string;
  status?: string;
}

const json = async <T>(run: Promise<string>) => JSON.parse(await run) as T;
const texts = (page: Page) => page.getByTestId("task-text");
const row = (page: Page, text: string) => page.locator("[data-task-id]", { has: page.getByTestId("task-text").getByText(text, { exact: true }) });

function calendarStorage() {
  const events = [
    { id: "e1", title: "Lab", dateStr: "2026-08-05", startTime: "3:00 PM", endTime: "4:30 PM", timeRange: "3:00 PM – 4:30 PM", type: "lumora", color: "#10b981" },
    { id: "e2", title: "Review", dateStr: "2026-08-05", startTime: "9:00 AM", endTime: "10:30 AM", timeRange: "9:00 AM – 10:30 AM", type: "lumora", description: "Chapter 4" },
    { id: "e3", title: "Seminar", dateStr: "2026-08-06", startTime: "1:00 PM", endTime: "2:00 PM", timeRange: "1:00 PM – 2:00 PM", type: "lumora" },
  ];
  return signedInStorage({
    lumora_calendar_storage: JSON.stringify({
      state: { events, isConnected: true, calendarEmail: null, lastSyncedAt: null, autoSyncEnabled: false, eventFolderMapping: {} },
      version: 0,
    }),
  });
}

test("the list merges the program's action items and note check boxes; ticks are written back where they came from", async ({
  open,
  program,
}) => {
  const note = await json<{ id: string }>(program.invoke("create_workspace_note", { title: "Plan", content: "<p>[ ] Call Bob</p><p>[x] Booked the bus</p>" }));
  const items = await json<Item[]>(program.invoke("get_all_action_items"));
  expect(items.map((i) => i.task)).toEqual(kItems.map((i) => i.task));

  const page = await open("/tasks", signedInStorage());
  // Pending: the meeting's three in the program's order, then the note's open box.
  await expect(texts(page)).toHaveText([...kItems.map((i) => i.task), "Call Bob"]);
  await expect(row(page, "Send the slides")).toContainText("⏱ 00:12:34");
  await expect(page.getByTestId("summary")).toHaveText("4 pending tasks · 1 completed");
  await screen(page, "real-tasks-list");

  // A meeting item: the program's status; a note item: the note's own text.
  await row(page, "Send the slides").getByRole("button", { name: "Mark complete" }).click();
  await expect
    .poll(async () => (await json<Item[]>(program.invoke("get_all_action_items"))).find((i) => i.task === "Send the slides")?.status)
    .toBe("done");
  const others = (await json<Item[]>(program.invoke("get_all_action_items"))).filter((i) => i.task !== "Send the slides");
  expect(others.map((i) => i.status)).toEqual(["todo", "todo"]);
  await row(page, "Call Bob").getByRole("button", { name: "Mark complete" }).click();
  await expect
    .poll(async () => (await json<Array<{ id: string; content: string }>>(program.invoke("get_workspace_notes"))).find((n) => n.id === note.id)?.content)
    .toBe("<p>[x] Call Bob</p><p>[x] Booked the bus</p>");
  // Loaded again, the page reads the same back.
  const again = page;
  await again.reload();
  await expect(texts(again)).toHaveText(["Book the room", "Share the notes"]);
  await again.getByRole("tab", { name: /Completed/ }).click();
  await expect(texts(again)).toHaveText(["Send the slides", "Call Bob", "Booked the bus"]);

  await again.getByRole("tab", { name: /All/ }).click();
  await again.getByRole("button", { name: /^Sync/ }).click();
  await expect(again.getByRole("dialog", { name: "Sync Action Items" })).toContainText("2 Tasks");
  await screen(again, "real-tasks-sync-dialog");
  await again.keyboard.press("Escape");
});

test("the calendar's month, week and day views and the event dialog", async ({ open }) => {
  const calendar = await open("/tasks?view=calendar", calendarStorage(), { beforeLoad: (p) => p.clock.setFixedTime(new Date(2026, 7, 5, 10, 30)) });
  await expect(calendar.getByTestId("month-grid").locator('[data-date="2026-08-05"]')).toContainText("Lab");
  await screen(calendar, "real-tasks-month");
  await calendar.getByRole("radio", { name: "week" }).click();
  await expect(calendar.getByTestId("time-grid").locator('[data-event-id="e3"]')).toBeVisible();
  await screen(calendar, "real-tasks-week");
  await calendar.getByRole("radio", { name: "day" }).click();
  await expect(calendar.getByTestId("schedule")).toContainText("Review");
  await screen(calendar, "real-tasks-day");
  await calendar.getByTestId("schedule").getByRole("button", { name: /Review/ }).click();
  await expect(calendar.getByRole("dialog", { name: "Event Details" })).toContainText("Wednesday, August 5, 2026");
  await screen(calendar, "real-tasks-event-dialog");
});

test("the dashboard's figures, lecture and tasks are the program's", async ({ open, program }) => {
  const lectures = await json<Array<{ id: string; title: string }>>(program.invoke("lectures_list", {}));
  for (const [i, l] of lectures.slice(0, 2).entries())
    await program.invoke("flashcards_create", { lectureId: l.id, question: `Q${i}?`, answer: `A${i}`, difficulty: "easy" });
  const analytics = await json<{ currentStreakDays: number; totalHoursStudied: number }>(program.invoke("get_learning_analytics"));
  const due = await json<unknown[]>(program.invoke("flashcards_due", {}));
  const summary = await json<{ continueLearning: { title: string } | null }>(program.invoke("dashboard_summary"));
  // Figures are shown only when above zero: the seeded days and cards make each of them so.
  expect(analytics.currentStreakDays).toBeGreaterThan(0);
  expect(analytics.totalHoursStudied).toBeGreaterThan(0);
  expect(due.length).toBeGreaterThan(0);

  const page = await open("/", signedInStorage());
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await expect(page.getByTestId("streak")).toHaveAttribute("data-value", String(analytics.currentStreakDays));
  await expect(page.getByTestId("hours")).toHaveAttribute("data-value", String(analytics.totalHoursStudied));
  await expect(page.getByTestId("due")).toHaveAttribute("data-value", String(due.length));
  await expect(page.getByText(`${due.length} cards due`, { exact: true })).toBeVisible();
  const newest = summary.continueLearning?.title ?? lectures.find((l) => l.id === kMeeting)!.title;
  await expect(page.getByTestId("continue")).toContainText(newest);

  // The user's own items ("You", "Me" or the display name), not Sam's.
  const items = await json<Item[]>(program.invoke("get_all_action_items"));
  const mine = items.filter((i) => ["you", "me", "ada"].includes((i.owner ?? "").toLowerCase())).map((i) => i.task);
  expect(mine.length).toBeGreaterThan(0);
  const region = page.getByRole("region", { name: "Action items for you" });
  for (const task of mine) await expect(region).toContainText(task);
  await expect(region).not.toContainText("Book the room");
  await screen(page, "real-dashboard");
});

test("@keyring Slack and Notion pushes reach the services with the digest and the checklist", async ({ open, program }) => {
  const fake = program.fake!;
  const page = await open("/tasks", signedInStorage());
  await expect(texts(page).first()).toBeVisible();
  const pending = await texts(page).allTextContents();
  await page.getByRole("button", { name: /^Sync/ }).click();
  const dialog = page.getByRole("dialog", { name: "Sync Action Items" });

  const slack = dialog.getByRole("region", { name: "Slack Channel" });
  await slack.getByRole("button", { name: "Connect" }).click();
  await slack.getByLabel("Incoming Webhook URL").fill(`${fake.url("slack")}/services/T0/B0/webhook-secret`);
  await slack.getByRole("button", { name: "Save & Connect Slack" }).click();
  await expect(page.getByText("Slack Webhook connected successfully!")).toBeVisible();
  await slack.getByRole("button", { name: "Post to Slack" }).click();
  await expect(page.getByText(`Sent ${pending.length} action items to Slack!`)).toBeVisible();
  const [posted] = await fake.requests("slack.webhook");
  expect(posted.path).toBe("/services/T0/B0/webhook-secret");
  expect(JSON.parse(posted.body)).toEqual({
    blocks: [
      { type: "header", text: { type: "plain_text", text: `📝 Meeting Notes: Action Items Digest (${pending.length} tasks)`, emoji: true } },
      { type: "section", text: { type: "mrkdwn", text: "Here are the latest pending action items extracted by LUMORA:" } },
      { type: "context", elements: [{ type: "mrkdwn", text: "Generated automatically by *Lumora Meeting Assistant*" }] },
    ],
  });
  await expect(dialog).toHaveCount(0);

  await page.getByRole("button", { name: /^Sync/ }).click();
  const notion = dialog.getByRole("region", { name: "Notion Workspace" });
  await notion.getByRole("button", { name: "Connect" }).click();
  await notion.getByLabel("Integration Secret").fill("secret_fake_notion");
  await notion.getByLabel("Target Page ID (32-character string from Notion URL)").fill("0123456789abcdef0123456789abcdef");
  await notion.getByRole("button", { name: "Save & Connect Notion" }).click();
  await expect(page.getByText("Notion connected successfully!")).toBeVisible();
  await notion.getByRole("button", { name: "Push to Notion" }).click();
  await expect(page.getByText(`Synced ${pending.length} action items to Notion!`)).toBeVisible();
  const [page1] = await fake.requests("notion.pages");
  const body = JSON.parse(page1.body);
  expect(body.parent).toEqual({ page_id: "0123456789abcdef0123456789abcdef" });
  expect(body.properties.title[0].text.content).toMatch(new RegExp(`^Action Items — .+ \\(${pending.length} tasks\\)$`));
  const content: string = body.children[0].paragraph.rich_text[0].text.content;
  expect(body.children[0]).toMatchObject({ object: "block", type: "paragraph" });
  expect(content).toContain(`*Exported from LUMORA Meeting Assistant (${pending.length} tasks)*`);
  for (const task of pending) expect(content).toContain(`- [ ] ${task}`);
  // Neither secret reached the page's text.
  expect(await page.content()).not.toContain("secret_fake_notion");

  // The Secret Service outlives this file: leave it as the other @keyring tests expect it.
  for (const id of ["lumora.slack", "lumora.notion"]) await program.invoke("settings_remove_provider_token", { input: { provider_id: id } });
});
