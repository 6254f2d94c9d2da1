// The selection toolbar and the command center's answer drawer against a scripted program.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

// A passage of an AI-selectable area, as the summary and transcript panels mark theirs.
async function selectIn(page: Page, text: string, start: number, end: number) {
  await page.evaluate(
    ({ text, start, end }) => {
      let area = document.getElementById("test-selectable");
      if (!area) {
        area = document.createElement("p");
        area.id = "test-selectable";
        area.className = "ai-selectable";
        area.style.cssText = "position:fixed;top:300px;left:400px;z-index:99";
        document.body.appendChild(area);
      }
      area.textContent = text;
      const range = document.createRange();
      range.setStart(area.firstChild!, start);
      range.setEnd(area.firstChild!, end);
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      area.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    },
    { text, start, end },
  );
}

const toolbar = (page: Page) => page.locator(".inline-ai-toolbar");

test("a 3-character selection offers Explain; chunks are collected until 2 s after the reply", async ({ open, bridge }) => {
  bridge.on("flashcards_due", []).on("dashboard_summary", { todayActivityCount: 1 });
  bridge.on("ai_chat_send", () => {
    bridge.emit("ai_chat_chunk", { chunk: "Dijkstra is **greedy**", references: [] });
    bridge.emit("ai_chat_chunk", { chunk: " NOT-MINE", conversationId: "conv-1" });
    return "ok";
  });
  const page = await open("/", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.clock.pauseAt(Date.now() + 60_000);

  await selectIn(page, "Dijkstra finds shortest paths", 0, 2);
  await page.clock.runFor(50);
  await expect(toolbar(page)).toHaveCount(0);
  await selectIn(page, "Dijkstra finds shortest paths", 0, 3);
  await page.clock.runFor(50);
  await expect(toolbar(page)).toBeVisible();
  await screen(page, "mock-selection-toolbar");
  await toolbar(page).getByRole("button", { name: "Explain" }).click();
  await expect(toolbar(page)).toHaveCount(0);

  await expect.poll(() => bridge.sent("ai_chat_send").length).toBe(1);
  const input = bridge.sent("ai_chat_send")[0].input as { prompt: string; history: unknown[]; lectureId?: string };
  expect(input.prompt.startsWith('Explain this concept clearly: "Dij"\n\n[Context: HOME - Dashboard]')).toBe(true);
  expect(input.prompt).toContain("- Due Review Flashcards: 0 cards due right now.");
  expect(input.history).toEqual([]);
  expect("lectureId" in input).toBe(false);

  const drawer = page.getByTestId("command-center-drawer");
  await expect(drawer.getByRole("heading", { name: "Explain Selection — Dashboard" })).toBeVisible();
  const answer = page.getByTestId("command-center-answer");
  await expect(answer.locator("strong")).toHaveText("greedy");
  await page.clock.runFor(1_900);
  bridge.emit("search://summary-chunk", { chunk: " and exact." });
  await expect(answer).toContainText("Dijkstra is greedy and exact.");
  await page.clock.runFor(200);
  await expect.poll(() => bridge.listening("ai_chat_chunk")).toBe(0);
  await expect(answer).not.toContainText("NOT-MINE");
  await screen(page, "mock-command-center-answer");
});

test("an empty answer becomes the local study guide; links open through the opener", async ({ open, bridge }) => {
  bridge.on("flashcards_due", []).on("dashboard_summary", null).on("ai_chat_send", null).on("plugin:opener|open_url", null);
  const page = await open("/", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.getByRole("button", { name: "Ask AI: open the command center" }).click();
  const ask = page.getByRole("textbox", { name: "Ask the AI command center" });
  await ask.fill("Summarise my week");
  await ask.press("Enter");
  await expect.poll(() => bridge.sent("ai_chat_send").length).toBe(1);
  await page.clock.runFor(2_000);
  const answer = page.getByTestId("command-center-answer");
  await expect(answer.getByRole("heading", { name: "📚 Study Guide: Study Insight" })).toBeVisible();
  await expect(answer).toContainText("Overview: Summarise my week");
  await expect(page.getByRole("region", { name: "Recent requests" }).getByRole("button", { name: "Summarise my week" })).toBeVisible();

  // A second answer with a link and raw markup: the markup stays text, the link goes out
  // through the opener and the window stays where it is.
  bridge.on("ai_chat_send", () => {
    bridge.emit("ai_chat_chunk", { chunk: 'See [the docs](https://docs.example/x) <img src=x onerror="window.__hit=1">' });
    return null;
  });
  await ask.fill("Links please");
  await ask.press("Enter");
  await expect(answer.getByRole("link", { name: "the docs" })).toBeVisible();
  await expect(answer.locator("img")).toHaveCount(0);
  await answer.getByRole("link", { name: "the docs" }).click();
  await expect.poll(() => bridge.sent("plugin:opener|open_url")).toEqual([{ url: "https://docs.example/x" }]);
  expect(new URL(page.url()).pathname).toBe("/");
});
