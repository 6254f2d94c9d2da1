// The AI workspace and the co-pilot window against a scripted bridge: conversations through
// the context dialog, the streamed thread (chunks of other conversations ignored, chips,
// follow-ups, the 60 s limit), the prompt library, and the co-pilot's fixed answers.
import type { Page } from "@playwright/test";
import { screenshotDir } from "../fixtures/realProgram";
import { join } from "node:path";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Pictures for a person to look at (build/e2e-screenshots).
const shot = (page: Page, name: string) => page.screenshot({ path: join(screenshotDir, `mock-${name}.png`) });


interface Conv {
  id: string;
  title: string;
  scopeType: string;
  scopeRefJson: string;
  isFavorite: boolean;
}

// Conversations the commands change as the program would.
function conversations(bridge: MockBridge, start: Conv[]) {
  let list = [...start];
  let next = 1;
  bridge.on("list_conversations", () => list);
  bridge.on("create_conversation", (a) => {
    const scope = a.scope as string | Record<string, string>;
    const type = typeof scope === "string" ? scope : Object.keys(scope)[0];
    const c = { id: `new${next++}`, title: String(a.title), scopeType: type, scopeRefJson: JSON.stringify(scope), isFavorite: false };
    list = [c, ...list];
    return c;
  });
  bridge.on("rename_conversation", (a) => void (list = list.map((c) => (c.id === a.id ? { ...c, title: String(a.title) } : c))));
  bridge.on("toggle_conversation_favorite", (a) => void (list = list.map((c) => (c.id === a.id ? { ...c, isFavorite: !c.isFavorite } : c))));
  bridge.on("delete_conversation", (a) => void (list = list.filter((c) => c.id !== a.id)));
  bridge.on("change_conversation_scope", (a) => {
    const scope = a.scope as string | Record<string, string>;
    const type = typeof scope === "string" ? scope : Object.keys(scope)[0];
    list = list.map((c) => (c.id === a.id ? { ...c, scopeType: type, scopeRefJson: JSON.stringify(scope) } : c));
  });
  bridge.on("get_conversation_history", []);
  bridge.on("lectures_list", [
    { id: "l1", title: "Wave optics", createdAt: "2026-03-01T10:00:00Z" },
    { id: "l2", title: "Thermodynamics", createdAt: "2026-03-02T10:00:00Z" },
  ]);
  bridge.on("folders_list", [{ id: "f1", name: "Physics" }]);
  return () => list;
}

const conv = (id: string, title: string, extra: Partial<Conv> = {}): Conv => ({
  id, title, scopeType: "library", scopeRefJson: '"library"', isFavorite: false, ...extra,
});
const row = (page: Page, id: string) => page.locator(`[data-conversation-id="${id}"]`);
const answers = (page: Page) => page.locator('[data-role="model"]');

test("a quick action asks for the context, creates the conversation, then sends the tile's text", async ({ open, bridge }) => {
  test.setTimeout(60_000);
  conversations(bridge, []);
  bridge.on("send_message", () => new Promise(() => {}));
  const page = await open("/ai", { storage: signedInStorage() });
  await expect(page.getByText("Hi Ada")).toBeVisible();
  await expect(page.getByText("No conversations yet.")).toBeVisible();
  await shot(page, "ai-welcome");
  await page.getByRole("button", { name: "Generate a quiz" }).click();
  const dialog = page.getByRole("dialog", { name: "Select AI Context" });
  await expect(dialog).toBeVisible();
  expect(bridge.sent("create_conversation")).toEqual([]);

  // A folder chosen, then the lecture tab: nothing to confirm until a lecture is chosen.
  await dialog.getByRole("tab", { name: /Specific Folder/ }).click();
  await dialog.getByRole("option", { name: /Physics/ }).click();
  await shot(page, "ai-context-dialog");
  await dialog.getByRole("tab", { name: /Single Lecture/ }).click();
  await expect(dialog.getByRole("button", { name: "Confirm Context" })).toBeDisabled();
  await dialog.getByPlaceholder("Search lectures...").fill("THERMO");
  await expect(dialog.getByRole("option")).toHaveCount(1);
  await dialog.getByPlaceholder("Search lectures...").fill("");
  await dialog.getByRole("tab", { name: /Library Wide/ }).click();
  await expect(dialog.getByText("Library Wide Access")).toBeVisible();
  await dialog.getByRole("button", { name: "Confirm Context" }).click();

  await expect(page.getByTestId("open-title")).toHaveText("New Conversation");
  await expect(page.locator('[data-role="user"]')).toHaveText("Generate a quiz");
  expect(bridge.sent("create_conversation")).toEqual([{ scope: "library", title: "New Conversation" }]);
  await expect.poll(() => bridge.sent("send_message")).toEqual([{ conversationId: "new1", content: "Generate a quiz" }]);
  await expect(page.getByText("Searching knowledge base...")).toBeVisible();
});

test("Cancel drops the pending prompt; change scope opens on the lecture; rename and delete", async ({ open, bridge }) => {
  test.setTimeout(60_000);
  const list = conversations(bridge, [
    conv("c1", "Lenses", { scopeType: "lecture", scopeRefJson: '{"lecture":"l2"}' }),
    conv("c2", "Pinned one", { isFavorite: true }),
  ]);
  bridge.on("send_message", null);
  const page = await open("/ai", { storage: signedInStorage() });
  await expect(page.locator('[data-group="Pinned"]')).toContainText("Pinned one");
  await expect(page.locator('[data-group="Recent"]')).toContainText("Lenses");
  await page.getByRole("radio", { name: "Pinned" }).click();
  await expect(row(page, "c1")).toHaveCount(0);
  await page.getByRole("radio", { name: "All" }).click();

  await page.getByPlaceholder("Ask anything about your lectures...").fill("What is a lens?");
  await page.getByRole("button", { name: "Ask", exact: true }).click();
  await page.getByRole("dialog", { name: "Select AI Context" }).getByRole("button", { name: "Cancel" }).click();
  await row(page, "c1").click();
  await expect(page.getByTestId("scope-badge")).toHaveText("lecture");
  await expect(page.getByTestId("active-scope")).toHaveText("Lecture");
  await expect(page.getByText("Ready to assist")).toBeVisible();
  expect(bridge.sent("send_message")).toEqual([]);

  await page.getByRole("button", { name: "Change" }).click();
  const dialog = page.getByRole("dialog", { name: "Select AI Context" });
  await expect(dialog.getByRole("tab", { name: /Single Lecture/ })).toHaveAttribute("aria-selected", "true");
  await expect(dialog.getByRole("option", { name: /Thermodynamics/ })).toHaveAttribute("aria-selected", "true");
  await dialog.getByRole("tab", { name: /Specific Folder/ }).click();
  await dialog.getByRole("option", { name: /Physics/ }).click();
  await dialog.getByRole("button", { name: "Confirm Context" }).click();
  await expect(page.getByTestId("scope-badge")).toHaveText("folder");
  expect(bridge.sent("change_conversation_scope")).toEqual([{ id: "c1", scope: { folder: "f1" } }]);

  // Rename: the same title and a blank one send nothing; a new one goes out.
  const answers: Array<string | null> = ["Lenses", "   ", "Optics"];
  page.on("dialog", (d) => {
    expect(d.message()).toBe("Rename conversation:");
    const a = answers.shift();
    return a === null || a === undefined ? d.dismiss() : d.accept(a);
  });
  for (let i = 0; i < 3; i++) {
    await row(page, "c1").hover();
    await row(page, "c1").getByRole("button", { name: "Rename" }).click();
  }
  await expect(row(page, "c1")).toContainText("Optics");
  expect(bridge.sent("rename_conversation")).toEqual([{ id: "c1", title: "Optics" }]);

  await row(page, "c1").hover();
  await row(page, "c1").getByRole("button", { name: "Pin" }).click();
  await expect(page.locator('[data-group="Recent"]')).toHaveCount(0);
  expect(bridge.sent("toggle_conversation_favorite")).toEqual([{ id: "c1" }]);

  await row(page, "c2").hover();
  await row(page, "c2").getByRole("button", { name: "Delete" }).click();
  await expect(page.getByText("Delete this conversation?")).toBeVisible();
  await page.getByRole("button", { name: "Cancel" }).click();
  expect(bridge.sent("delete_conversation")).toEqual([]);
  await row(page, "c1").hover();
  await row(page, "c1").getByRole("button", { name: "Delete" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(row(page, "c1")).toHaveCount(0);
  await expect(page.getByText("Hi Ada")).toBeVisible();
  expect(list().map((c) => c.id)).toEqual(["c2"]);
});

test("row actions that fail are logged and leave the list", async ({ open, bridge }) => {
  conversations(bridge, [conv("c1", "Lenses")]);
  bridge.refuse("toggle_conversation_favorite", "Conversation not found");
  const errors: string[] = [];
  const page = await open("/ai", { storage: signedInStorage() });
  page.on("pageerror", (e) => errors.push(e.message));
  await row(page, "c1").hover();
  await row(page, "c1").getByRole("button", { name: "Pin" }).click();
  await expect.poll(() => bridge.sent("toggle_conversation_favorite")).toHaveLength(1);
  await expect(row(page, "c1")).toBeVisible();
  expect(errors).toEqual([]);
});

test("thread: chunks join into one answer, another conversation's chunk is ignored, chips and follow-ups", async ({ open, bridge }) => {
  conversations(bridge, [conv("c1", "Optics"), conv("c2", "Other")]);
  bridge.on("get_conversation_history", (a) =>
    a.conversationId === "c1" ? [{ role: "user", content: "Earlier" }, { role: "assistant", content: "Stored answer" }] : [],
  );
  let release: (() => void) | null = null;
  bridge.on("send_message", () => new Promise<void>((r) => (release = r)));
  const page = await open("/ai", { storage: signedInStorage() });
  await row(page, "c1").click();
  await expect(answers(page)).toHaveText(["LUMORA AIStored answer"]);
  const input = page.getByPlaceholder("Ask anything about your lectures…");
  await input.fill("   ");
  await input.press("Enter");
  await input.fill("Explain refraction");
  await input.press("Shift+Enter");
  await expect(input).toHaveValue("Explain refraction\n");
  await input.press("Enter");
  await expect(input).toHaveValue("");
  await expect(page.getByText("Searching knowledge base...")).toBeVisible();
  await expect.poll(() => bridge.listening("ai_chat_chunk")).toBe(1);

  bridge.emit("ai_chat_chunk", { chunk: "Light bends [REF:transcript:slower in glass]", references: [{ refType: "transcript", value: "slower in glass" }], conversationId: "c1" });
  bridge.emit("ai_chat_chunk", { chunk: "ELSEWHERE", references: [], conversationId: "c2" });
  bridge.emit("ai_chat_chunk", { chunk: " and [REF:note:missing] so $E=mc^2$.\n\n```python\nprint(1)\n```", references: [{ refType: "transcript", value: "slower in glass" }] });
  await expect(answers(page)).toHaveCount(2);
  const answer = answers(page).last();
  await expect(answer).toContainText("LUMORA AI");
  await expect(answer).toContainText("Light bends");
  await expect(answer).not.toContainText("ELSEWHERE");
  await expect(answer.locator(".katex")).toHaveCount(1);
  await expect(answer.locator('[data-code-language="python"]')).toContainText("python");
  await expect(page.getByText("Searching knowledge base...")).toHaveCount(0);
  await shot(page, "ai-thread");
  release!();

  const active = answer.getByRole("button", { name: "transcript" });
  await expect(active).toHaveAttribute("title", "View source");
  await expect(answer.getByRole("button", { name: "note" })).toBeDisabled();
  await active.click();
  await expect(page.getByTestId("cited-reference")).toContainText('Transcript Source"slower in glass"');

  bridge.emit("ai_chat_followups", { messageId: "m9", suggestions: ["Why glass?", "Show Snell's law"], conversationId: "c2" });
  bridge.emit("ai_chat_followups", { messageId: "m9", suggestions: ["Why glass?", "Show Snell's law"], conversationId: "c1" });
  await expect(page.getByTestId("followups").getByRole("button")).toHaveText(["Why glass?", "Show Snell's law"]);
  await page.getByRole("button", { name: "Why glass?" }).click();
  await expect(page.getByTestId("followups")).toHaveCount(0);
  await expect.poll(() => bridge.sent("send_message").map((s) => s.content)).toEqual(["Explain refraction", "Why glass?"]);

  // Another conversation opens not sending; the first one's late chunk is not shown there.
  await row(page, "c2").click();
  await expect(page.getByText("Ready to assist")).toBeVisible();
  await expect(page.getByText("Searching knowledge base...")).toHaveCount(0);
  bridge.emit("ai_chat_chunk", { chunk: "Late for c1", references: [], conversationId: "c1" });
  await expect(page.getByText("Ready to assist")).toBeVisible();
  expect(bridge.listening("ai_chat_chunk")).toBe(1);
});

test("thread: 60 s without an answer shows the timeout, a later chunk is still appended", async ({ open, bridge }) => {
  conversations(bridge, [conv("c1", "Optics")]);
  bridge.on("send_message", () => new Promise(() => {}));
  const page = await open("/ai", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await row(page, "c1").click();
  await page.getByRole("button", { name: "Create a quiz" }).click();
  await expect(page.getByText("Searching knowledge base...")).toBeVisible();
  await page.clock.runFor(59_000);
  await expect(page.getByText("Searching knowledge base...")).toBeVisible();
  await page.clock.runFor(1_500);
  await expect(answers(page)).toHaveText(["LUMORA AI⚠️ Error: AI provider took too long to respond. Request timed out."]);
  bridge.emit("ai_chat_chunk", { chunk: " Late words", references: [] });
  await page.clock.runFor(100);
  await expect(answers(page)).toContainText([/Request timed out\. Late words/]);
});

test("prompt library: create without a category, edit, favourite, delete, use", async ({ open, bridge }) => {
  conversations(bridge, [conv("c1", "Optics")]);
  let prompts = [
    { id: "b1", name: "Explain simply", body: "Explain like I'm five", category: null, isFavorite: false, isBuiltin: true },
    { id: "p1", name: "Code review", body: "Review this code", category: "Programming", isFavorite: false, isBuiltin: false },
  ];
  bridge.on("list_prompts", () => prompts);
  bridge.on("create_prompt", (a) => {
    const input = a.input as { name: string; body: string; category?: string };
    prompts = [...prompts, { id: "p2", ...input, category: input.category ?? null, isFavorite: false, isBuiltin: false }];
  });
  bridge.on("update_prompt", (a) => {
    const input = a.input as { id: string; name: string; body: string };
    prompts = prompts.map((p) => (p.id === input.id ? { ...p, ...input } : p));
  });
  bridge.on("toggle_prompt_favorite", (a) => void (prompts = prompts.map((p) => (p.id === a.id ? { ...p, isFavorite: Boolean(a.favorite) } : p))));
  bridge.on("delete_prompt", (a) => void (prompts = prompts.filter((p) => p.id !== a.id)));
  const page = await open("/ai", { storage: signedInStorage() });
  await row(page, "c1").click();
  await page.getByRole("button", { name: "Prompt Library" }).click();
  const lib = page.getByRole("dialog", { name: "Prompt Library" });
  await expect(lib.getByText("Select a prompt to edit or create a new one.")).toBeVisible();
  await expect(lib.locator('[data-prompt-id="b1"]')).toContainText("Uncategorized");
  await shot(page, "ai-prompt-library");

  await lib.getByRole("button", { name: "New Prompt" }).click();
  await expect(lib.getByRole("heading", { name: "Create Prompt" })).toBeVisible();
  await lib.getByPlaceholder("E.g., Summarize Code").fill("Flashcards");
  await expect(lib.getByRole("button", { name: "Save" })).toBeDisabled();
  await lib.getByPlaceholder("Enter your prompt template here...").fill("Make flashcards");
  await lib.getByRole("button", { name: "Save" }).click();
  await expect(lib.locator('[data-prompt-id="p2"]')).toContainText("Flashcards");
  expect(bridge.sent("create_prompt")).toEqual([{ input: { name: "Flashcards", body: "Make flashcards" } }]);

  await lib.locator('[data-prompt-id="p1"]').getByText("Code review").click();
  await lib.getByPlaceholder("E.g., Summarize Code").fill("Code review 2");
  await lib.getByPlaceholder("E.g., Programming").fill("");
  await lib.getByRole("button", { name: "Save" }).click();
  await expect(lib.locator('[data-prompt-id="p1"]')).toContainText("Code review 2");
  expect(bridge.sent("update_prompt")).toEqual([{ input: { id: "p1", name: "Code review 2", body: "Review this code" } }]);

  await lib.locator('[data-prompt-id="p1"]').getByRole("button", { name: "Favorite" }).click();
  await expect(lib.locator('[data-prompt-id="p1"]').getByRole("button", { name: "Unfavorite" })).toBeVisible();
  expect(bridge.sent("toggle_prompt_favorite")).toEqual([{ id: "p1", favorite: true }]);

  await lib.locator('[data-prompt-id="p2"]').getByText("Flashcards").click();
  await lib.getByRole("button", { name: "Delete Prompt" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(lib.locator('[data-prompt-id="p2"]')).toHaveCount(0);
  expect(bridge.sent("delete_prompt")).toEqual([{ id: "p2" }]);

  await lib.locator('[data-prompt-id="b1"]').getByText("Explain simply").click();
  await expect(lib).toHaveCount(0);
  await expect(page.getByPlaceholder("Ask anything about your lectures…")).toHaveValue("Explain like I'm five");
});

test("co-pilot: the greeting, two questions within a second, time buttons, close hides the window", async ({ open, bridge }) => {
  const page = await open("/copilot", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  const said = page.locator('[data-role="assistant"]');
  await expect(said).toHaveText(["Hello! I am your ambient co-pilot. How can I help you study today?"]);
  const input = page.getByPlaceholder("Ask about your lectures...");
  await expect(input).toBeFocused();
  await page.clock.pauseAt(Date.now() + 1000);
  await input.fill("First?");
  await input.press("Enter");
  await page.clock.runFor(400);
  await input.fill("Second?");
  await page.getByRole("button", { name: "Send" }).click();
  await expect(page.locator('[data-role="user"]')).toHaveCount(2);
  // Each answer comes 1,000 ms after its question: at 1,000 and 1,400 ms.
  for (const [ms, count] of [[599, 1], [1, 2], [399, 2], [1, 3]]) {
    await page.clock.runFor(ms);
    await expect(said).toHaveCount(count);
  }
  await expect(said.nth(1)).toHaveText("I've searched your library. This concept relates to your 'System Design' collection.");
  await expect(said.nth(2)).toHaveText("I've searched your library. This concept relates to your 'System Design' collection.");

  // Both roles draw Markdown: bracketed times become buttons naming their millisecond.
  await input.fill("Back to [1:02:03] and [12:34]");
  await input.press("Enter");
  const times = page.locator('[data-role="user"]').last().getByRole("button");
  await expect(times).toHaveText(["1:02:03", "12:34"]);
  await expect(times.first()).toHaveAttribute("data-seek-ms", "3723000");
  await expect(times.last()).toHaveAttribute("data-seek-ms", "754000");
  await expect(times.first()).toHaveAttribute("title", "Jump to this moment");
  await shot(page, "copilot");

  // No question leaves the window.
  expect(bridge.commands().filter((c) => /message|chat|conversation/.test(c))).toEqual([]);
  await page.getByRole("button", { name: "Close" }).click();
  await expect.poll(() => bridge.commands()).toContain("plugin:window|hide");
});
