// The layout's widgets against the real program on a seeded library: 30 lectures
// ("Lecture i: <topic>"), folders "Folder 0"-"Folder 2"; AI answers from build/fake-services.
// One program serves the whole file, so each test makes the records it reads.
// The calendar's test is tagged @keyring: the secret feed address goes to the credential store.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, geminiText, test } from "../fixtures/realProgram";

test.use({ seed: ["lectures=30", "folders=3"], fakeServices: true, programEnv: { GEMINI_API_KEY: "fake-gemini-key" } });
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

  // A command and a folder open where they live, each after one search.
  const tree = JSON.parse(await program.invoke("get_folder_tree")) as Array<{ folder: { id: string; name: string } }>;
  const folder2 = tree.find((n) => n.folder.name === "Folder 2")!.folder.id;
  const searches = () => frames.filter((f) => f === "universal_search").length;
  for (const [query, hit, address] of [
    ["preferences", /^Settings\s*command/i, /\/settings$/],
    ["Folder 2", /^Folder 2\s*folder/i, new RegExp(`/notes\\?folderId=${encodeURIComponent(folder2)}$`)],
  ] as const) {
    const before = searches();
    await page.keyboard.press("Control+k");
    await search.pressSequentially(query);
    await page.getByRole("option").filter({ hasText: hit }).first().click();
    await expect(page).toHaveURL(address);
    expect(searches()).toBe(before + 1);
  }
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

test("global tasks come from a note's check lines; Done ticks the line in the note", async ({ open, program }) => {
  const content = "<h2>Sprint</h2><p>[ ] Send the slides to Ada</p><p>- [ ] Read chapter 3</p><p>[x] Book the room</p>";
  const note = (await json(program.invoke("create_workspace_note", { title: "Sprint notes", content }))) as { id: string };
  const page = await open("/", signedInStorage());
  await ready(page);
  await page.getByRole("button", { name: "Open Nova Companion" }).click();
  const panel = page.getByRole("dialog", { name: "Nova Companion" });
  await panel.getByRole("button", { name: "Tasks", exact: true }).click();
  await expect(panel.getByText(/^"/)).toHaveText(['"Send the slides to Ada"', '"Read chapter 3"']);
  await screen(page, "real-companion-tasks");
  const card = panel.locator("div.rounded-lg").filter({ hasText: '"Send the slides to Ada"' });
  await card.getByRole("button", { name: "Done" }).click();
  await expect(page.getByText("Action item completed!")).toBeVisible();
  const stored = async () => ((await json(program.invoke("get_workspace_notes"))) as Array<{ id: string; content: string }>).find((n) => n.id === note.id)?.content;
  await expect.poll(stored).toBe("<h2>Sprint</h2><p>[x] Send the slides to Ada</p><p>- [ ] Read chapter 3</p><p>[x] Book the room</p>");
  await expect(panel.getByText(/^"/)).toHaveText(['"Read chapter 3"']);
});

test("the command center's answer comes from the AI engine", async ({ open, program }) => {
  const fake = program.fake!;
  await fake.script("gemini.generate", geminiText("Entropy **never decreases** in an isolated system."));
  const page = await open("/", signedInStorage());
  await ready(page);
  await page.getByRole("button", { name: "Ask AI: open the command center" }).click();
  const ask = page.getByRole("textbox", { name: "Ask the AI command center" });
  await ask.fill("What does the second law say?");
  await ask.press("Enter");
  const answer = page.getByTestId("command-center-answer");
  await expect(answer).toContainText("Entropy never decreases in an isolated system.");
  await expect(answer.locator("strong")).toHaveText("never decreases");
  const asked = (await fake.requests("gemini.generate")).filter((r) => r.body.includes("What does the second law say?"));
  expect(asked).toHaveLength(1);
  // The page's context goes with the question.
  expect(asked[0].body).toContain("[Context: HOME - Dashboard]");
  await expect(page.getByRole("region", { name: "Recent requests" }).getByRole("button", { name: "What does the second law say?" })).toBeVisible();
  await screen(page, "real-command-center-answer");
});

// A feed on loopback, as a calendar's secret address serves it; counts its requests.
async function feedServer(feed: string): Promise<{ server: Server; address: string; requests: () => number }> {
  let requests = 0;
  const secretPath = `/calendar/ical/ada/private-${Math.random().toString(36).slice(2)}/basic.ics`;
  const server = createServer((req, res) => {
    if (req.url !== secretPath) {
      res.writeHead(404).end();
      return;
    }
    requests++;
    res.writeHead(200, { "Content-Type": "text/calendar" }).end(feed);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { server, address: `http://127.0.0.1:${port}${secretPath}`, requests: () => requests };
}

// On the page's own clock (UTC): the layout mounts at about 09:58, its recording watcher looks
// every 60 s from then, and the feed's stand-up begins at 10:00.
const kFeed = [
  "BEGIN:VCALENDAR",
  "BEGIN:VEVENT",
  "SUMMARY:Physics stand-up",
  "DTSTART:20260725T100000Z",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "SUMMARY:Thermodynamics review",
  "DTSTART:20260726T150000Z",
  "END:VEVENT",
  "END:VCALENDAR",
].join("\r\n");
const kClockStart = new Date("2026-07-25T09:58:00Z");
const kIcalProvider = "lumora.google-calendar.ical";

test("@keyring iCal: a loopback feed connects, its events survive a reload, the address stays in the credential store, and the watcher starts a recording", async ({ open, program, frames, answers }) => {
  const feed = await feedServer(kFeed);
  const secret = new URL(feed.address).pathname;
  try {
    const page = await open("/settings?tab=integrations", signedInStorage(), { beforeLoad: (p) => p.clock.install({ time: kClockStart }) });
    await page.getByTestId("integration-lumora.google-calendar").click();
    await page.getByRole("button", { name: "Open Calendar Connect Modal" }).click();
    const sync = page.getByRole("dialog", { name: "Google Calendar Integration" });
    await sync.getByRole("button", { name: "Or sync directly with Secret Address URL (Zero-OAuth)" }).click();
    await sync.getByPlaceholder(/calendar\.google\.com/).fill(feed.address);
    await sync.getByRole("button", { name: "Sync with Secret Address" }).click();
    await expect(sync).toHaveCount(0);
    expect(feed.requests()).toBe(1);
    expect(JSON.parse(await program.invoke("settings_get_provider_token", { input: { provider_id: kIcalProvider } }))).toBe(feed.address);
    const storage = () => page.evaluate(() => ({ ...localStorage }));
    const stored = await storage();
    expect(stored.lumora_calendar_storage).toContain("Physics stand-up");
    for (const [key, value] of Object.entries(stored)) expect(value, key).not.toContain(secret);

    // 10:00 passes: the watcher starts the machine's recording once.
    await page.clock.pauseAt(new Date("2026-07-25T09:59:00Z"));
    await page.clock.runFor(120_000);
    await expect(page.getByText('Auto-starting recording for "Physics stand-up"')).toBeVisible();
    await expect.poll(() => answers.filter((a) => a.cmd === "start_native_recording").length).toBe(1);
    expect(frames.filter((f) => f === "start_native_recording")).toHaveLength(1);
    await page.clock.resume();

    // A reload keeps the events; the address comes back from the credential store, so the
    // dashboard's sync on opening and its sync button reach the feed.
    await page.goto("/");
    await ready(page);
    const coming = page.getByRole("region", { name: "Coming up" }).locator("li[data-event-id]");
    await expect(coming).toHaveText([/Physics stand-up/, /Thermodynamics review/]);
    await screen(page, "real-calendar-dashboard");
    await expect.poll(feed.requests).toBe(2);
    await page.getByRole("button", { name: "Sync Calendar Events" }).click();
    await expect.poll(feed.requests).toBe(3);
    for (const [key, value] of Object.entries(await storage())) expect(value, key).not.toContain(secret);
    expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain(secret);
  } finally {
    // The Secret Service outlives this file: leave it as the other @keyring tests expect it.
    await program.invoke("settings_remove_provider_token", { input: { provider_id: kIcalProvider } });
    await program.invoke("stop_native_recording").catch(() => "");
    feed.server.close();
  }
});
