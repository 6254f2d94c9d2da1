// The universal search palette against a scripted program.
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import type { Page } from "@playwright/test";
import { expect, test } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

const hit = (entityType: string, entityId: string, extra: Record<string, unknown> = {}) => ({
  entityType,
  entityId,
  title: `${entityType} ${entityId}`,
  bodySnippet: "a <b>graph</b> of <i>nodes</i> and <b>edges",
  ...extra,
});
// The layout's keys work once the page is up.
async function pressWhenReady(page: Page, key: string) {
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.keyboard.press(key);
}

const answer = (...hits: unknown[]) => ({ bestOverall: hits, resultsByType: {}, totalCounts: {}, nextCursor: null });

test("Ctrl+K toggles; a quickly typed word sends one search; snippets show markup as text", async ({ open, bridge }) => {
  bridge.on("list_search_history", []).on("get_search_suggestions", [{ text: "graph theory", suggestionType: "history" }]);
  bridge.on("universal_search", answer(hit("lecture", "L1")));
  const page = await open("/", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await pressWhenReady(page, "Control+k");
  const search = page.getByRole("textbox", { name: "Search" });
  await expect(search).toBeFocused();
  await expect(page.getByText("Quick Search & Navigation")).toBeVisible();
  // The page's time stands still while the word is typed, then moves past the pause.
  await page.clock.pauseAt(Date.now() + 60_000);
  await search.pressSequentially("graph");
  await page.clock.runFor(149);
  expect(bridge.sent("universal_search")).toEqual([]);
  await page.clock.runFor(1);
  await expect(page.getByRole("option")).toHaveCount(1);
  expect(bridge.sent("universal_search")).toEqual([{ query: "graph", filters: {}, sort: "relevance", limitPerType: 10 }]);
  expect(bridge.sent("get_search_suggestions")).toEqual([{ partialQuery: "graph" }]);
  const option = page.getByRole("option");
  await expect(option.locator("mark")).toHaveText(["graph"]);
  await expect(option).toContainText("of <i>nodes</i> and <b>edges");
  await expect(page.getByRole("button", { name: "graph theory" })).toBeVisible();
  await screen(page, "mock-search-palette");
  await page.keyboard.press("Control+k");
  await expect(search).toBeHidden();
});

test("a slow earlier answer arriving last never replaces the newer results", async ({ open, bridge }) => {
  const held: Array<() => void> = [];
  const later = (value: unknown) => new Promise((resolve) => held.push(() => resolve(value)));
  bridge.on("list_search_history", []);
  bridge.on("get_search_suggestions", (args) => (args.partialQuery === "alpha" ? later([{ text: "alpha-suggestion" }]) : [{ text: "beta-suggestion" }]));
  bridge.on("universal_search", (args) => (args.query === "alpha" ? later(answer(hit("lecture", "old"))) : answer(hit("lecture", "new"))));
  const page = await open("/", { storage: signedInStorage() });
  await expect.poll(() => bridge.listening("refresh_lectures")).toBe(1);
  await page.getByRole("button", { name: /Search/ }).first().click();
  const search = page.getByRole("textbox", { name: "Search" });
  await search.fill("alpha");
  await expect.poll(() => held.length).toBe(2);
  await search.fill("beta");
  await expect(page.getByRole("option")).toHaveText(/lecture new/);
  await expect(page.getByRole("button", { name: "beta-suggestion" })).toBeVisible();
  // Release the old answers, then an event behind them on the same socket: once the page has
  // handled the event, it has handled the answers too.
  for (const release of held) release();
  await new Promise((resolve) => setImmediate(resolve)); // the replies leave first
  const lists = bridge.sent("lectures_list").length;
  bridge.emit("refresh_lectures", null);
  await expect.poll(() => bridge.sent("lectures_list").length).toBeGreaterThan(lists);
  await expect(page.getByRole("option")).toHaveText(/lecture new/);
  await expect(page.getByRole("button", { name: "alpha-suggestion" })).toHaveCount(0);
});

const destinations: Array<[string, Record<string, unknown>, RegExp]> = [
  ["lecture", hit("lecture", "a/b"), /\/notes\?noteId=a%2Fb$/],
  ["flashcard without parent", hit("flashcard", "c1"), /\/notes\?noteId=c1&tab=study&cardId=c1$/],
  ["transcript", hit("transcript", "t1", { parentLectureId: "L9" }), /\/notes\?noteId=L9&tab=transcript$/],
  ["task with title", hit("task", "k1", { title: "Send slides" }), /\/tasks\?taskId=k1&q=Send%20slides$/],
  ["folder", hit("folder", "f1"), /\/notes\?folderId=f1$/],
  ["conversation", hit("conversation", "c9"), /\/ai$/],
  ["cmd_settings", hit("command", "cmd_settings"), /\/settings$/],
];

for (const [name, target, url] of destinations)
  test(`a ${name} hit opens its place and records the search`, async ({ open, bridge }) => {
    bridge.on("list_search_history", []).on("get_search_suggestions", []).on("record_search_history", null);
    bridge.on("universal_search", answer(target));
    const page = await open("/", { storage: signedInStorage() });
    await pressWhenReady(page, "Control+k");
    await page.getByRole("textbox", { name: "Search" }).fill("x");
    await expect(page.getByRole("option")).toHaveCount(1);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(page).toHaveURL(url);
    await expect(page.getByRole("textbox", { name: "Search" })).toBeHidden();
    expect(bridge.sent("record_search_history")).toEqual([{ query: "x", resultCount: 1 }]);
  });

test("cmd_bug opens the feedback dialog as a bug report, keeping the typed message", async ({ open, bridge }) => {
  bridge.on("list_search_history", []).on("get_search_suggestions", []).on("record_search_history", null);
  bridge.on("universal_search", answer(hit("command", "cmd_bug")));
  const page = await open("/", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Give Feedback" }).click();
  await page.getByRole("textbox", { name: "Message" }).fill("The sidebar flickers");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill("bug");
  await page.getByRole("option").click();
  const dialog = page.getByRole("dialog", { name: "Send Feedback" });
  await expect(dialog.getByRole("button", { name: "Bug Report" })).toHaveAttribute("aria-pressed", "true");
  await expect(dialog.getByRole("textbox", { name: "Message" })).toHaveValue("The sidebar flickers");
});

test("Ask AI shows the summary chunks as plain text; Escape leaves the AI view first", async ({ open, bridge }) => {
  bridge.on("list_search_history", []).on("get_search_suggestions", []).on("record_search_history", null);
  bridge.on("universal_search", answer(hit("lecture", "L1")));
  bridge.on("semantic_search", () => {
    bridge.emit("search://summary-chunk", { chunk: "Graphs are " });
    return { answer: "<img src=x onerror=alert(1)>Graphs link nodes", lecture_id: "L1", timestamp_ms: 4200 };
  });
  const page = await open("/", { storage: signedInStorage() });
  await pressWhenReady(page, "Control+k");
  await page.getByRole("textbox", { name: "Search" }).fill("graphs");
  await expect(page.getByRole("option")).toHaveCount(1);
  await page.keyboard.press("Control+Enter");
  const text = page.getByTestId("palette-ai-text");
  await expect(text).toContainText("**Found match!**");
  await expect(text).toContainText("<img src=x onerror=alert(1)>Graphs link nodes");
  await expect(text).toContainText("[Open Lecture](#/lectures/L1?t=4200)");
  await expect(page.locator("img[src=x]")).toHaveCount(0);
  expect(bridge.sent("semantic_search")).toEqual([{ query: "graphs" }]);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("option")).toHaveCount(1);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("textbox", { name: "Search" })).toBeHidden();
});

test("recent searches show when the history answers; a rejected history shows none", async ({ open, bridge }) => {
  bridge.on("list_search_history", [{ id: "h1", query: "eigenvalues" }]);
  const page = await open("/", { storage: signedInStorage() });
  await pressWhenReady(page, "Control+k");
  await expect(page.getByText("Recent Searches")).toBeVisible();
  await expect(page.getByRole("button", { name: "eigenvalues" })).toBeVisible();

  bridge.refuse("list_search_history", "Command list_search_history not found");
  const second = await open("/", { storage: signedInStorage() });
  await pressWhenReady(second, "Control+k");
  await expect(second.getByText("Quick Search & Navigation")).toBeVisible();
  await expect(second.getByText("Recent Searches")).toHaveCount(0);
});
