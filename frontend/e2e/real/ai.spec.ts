// The AI workspace, the co-pilot window and the title bars against the real program, on a
// seeded library of three lectures in one folder, with Gemini's streamed answers coming from
// build/fake-services. Conversations and prompts are compared with what the program lists.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, geminiStream, test } from "../fixtures/realProgram";

test.use({ seed: ["lectures=3", "folders=1", "tags=0"], fakeServices: true, programEnv: { GEMINI_API_KEY: "fake-gemini-key" } });
test.describe.configure({ timeout: 90_000 });

interface Conversation {
  id: string;
  title: string;
  scopeType: string;
  isFavorite: boolean;
}
interface Turn {
  role: string;
  content: string;
}

const json = async <T>(run: Promise<string>) => JSON.parse(await run) as T;
const row = (page: Page, id: string) => page.locator(`[data-conversation-id="${id}"]`);
const answers = (page: Page) => page.locator('[data-role="model"]');
const threadInput = (page: Page) => page.getByPlaceholder("Ask anything about your lectures…");

// An answer with a citation, a formula, a table and a code block, in four chunks.
const kQuestion = "Why does light bend in glass?";
const kAnswer = [
  "Light bends [REF:transcript:slower in glass] at the boundary",
  " because $n = c/v$ changes.\n\n| medium | n |\n|---|---|\n",
  "| air | 1.0 |\n| glass | 1.5 |\n\n",
  "```python\nprint(3e8 / 1.5)\n```\n",
];

test("a conversation from the page: its streamed answer is the stored history after a reload; renamed, pinned, deleted as the program lists", async ({
  open,
  program,
}) => {
  const conversations = () => json<Conversation[]>(program.invoke("list_conversations", { filter: {} }));
  await program.fake!.stream("gemini.stream", geminiStream(kAnswer), { match: { prompt: kQuestion } });
  const page = await open("/ai", signedInStorage());
  await expect(page.getByText("Hi Ada")).toBeVisible();
  await expect(page.getByText("No conversations yet.")).toBeVisible();
  await screen(page, "real-ai-welcome");

  await page.getByPlaceholder("Ask anything about your lectures...").fill(kQuestion);
  await page.getByRole("button", { name: "Ask", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Select AI Context" });
  await dialog.getByRole("tab", { name: /Specific Folder/ }).click();
  await expect(dialog.getByRole("option", { name: /Folder 0/ })).toBeVisible();
  await screen(page, "real-ai-context-dialog");
  await dialog.getByRole("tab", { name: /Library Wide/ }).click();
  await dialog.getByRole("button", { name: "Confirm Context" }).click();

  await expect(page.getByTestId("open-title")).toHaveText("New Conversation");
  await expect(page.locator('[data-role="user"]')).toHaveText(kQuestion);
  const answer = answers(page).last();
  // Follow-ups come once the answer is stored.
  await expect(page.getByTestId("followups").getByRole("button")).not.toHaveCount(0);
  await expect(answer).toContainText("Light bends");
  await expect(answer.getByRole("button", { name: "transcript" })).toHaveAttribute("title", "View source");
  await expect(answer.locator(".katex")).toHaveCount(1);
  await expect(answer.locator("table td")).toHaveText(["air", "1.0", "glass", "1.5"]);
  await expect(answer.locator('[data-code-language="python"]')).toContainText("print(3e8 / 1.5)");
  await screen(page, "real-ai-thread");
  const streamedText = await answer.innerText();

  const [created] = await conversations();
  expect(created).toMatchObject({ title: "New Conversation", scopeType: "library", isFavorite: false });
  const history = await json<Turn[]>(program.invoke("get_conversation_history", { conversationId: created.id }));
  expect(history.map((t) => [t.role, t.content])).toEqual([
    ["user", kQuestion],
    // The program stores the answer without its trailing white space.
    ["assistant", kAnswer.join("").trimEnd()],
  ]);
  // What the Gemini service was asked: the question last.
  const [asked] = await program.fake!.requests("gemini.stream");
  expect(JSON.parse(asked.body).contents.at(-1).parts.at(-1).text).toBe(kQuestion);

  await page.reload();
  await row(page, created.id).click();
  await expect(answers(page)).toHaveCount(1);
  await expect.poll(() => answers(page).first().innerText()).toBe(streamedText);

  // Rename (the browser's prompt), pin, then the prompt library, then delete.
  page.on("dialog", (d) => void d.accept("Refraction"));
  await row(page, created.id).hover();
  await row(page, created.id).getByRole("button", { name: "Rename" }).click();
  await expect(row(page, created.id)).toContainText("Refraction");
  await expect.poll(async () => (await conversations()).map((c) => c.title)).toEqual(["Refraction"]);
  await row(page, created.id).hover();
  await row(page, created.id).getByRole("button", { name: "Pin" }).click();
  await expect(page.locator('[data-group="Pinned"]')).toContainText("Refraction");
  await expect.poll(async () => (await conversations())[0].isFavorite).toBe(true);

  await page.getByRole("button", { name: "Prompt Library" }).click();
  const library = page.getByRole("dialog", { name: "Prompt Library" });
  const prompts = () => json<Array<{ id: string; name: string; body: string; category: string | null; isFavorite: boolean }>>(program.invoke("list_prompts"));
  const before = await prompts();
  await expect(library.locator("[data-prompt-id]")).toHaveCount(before.length);
  await library.getByRole("button", { name: "New Prompt" }).click();
  await library.getByPlaceholder("E.g., Summarize Code").fill("Flashcards");
  await library.getByPlaceholder("Enter your prompt template here...").fill("Make flashcards of this lecture");
  await library.getByRole("button", { name: "Save" }).click();
  await expect.poll(async () => (await prompts()).length).toBe(before.length + 1);
  const made = (await prompts()).find((p) => p.name === "Flashcards")!;
  expect(made).toMatchObject({ body: "Make flashcards of this lecture", category: null, isFavorite: false });
  await library.locator(`[data-prompt-id="${made.id}"]`).getByText("Flashcards").click();
  await library.getByPlaceholder("E.g., Programming").fill("Study");
  await library.getByRole("button", { name: "Save" }).click();
  await expect.poll(async () => (await prompts()).find((p) => p.id === made.id)?.category).toBe("Study");
  await library.locator(`[data-prompt-id="${made.id}"]`).getByRole("button", { name: "Favorite" }).click();
  await expect.poll(async () => (await prompts()).find((p) => p.id === made.id)?.isFavorite).toBe(true);
  await library.locator(`[data-prompt-id="${made.id}"]`).getByText("Flashcards").click();
  await expect(library.getByPlaceholder("E.g., Programming")).toHaveValue("Study");
  await screen(page, "real-ai-prompt-library");
  await library.getByRole("button", { name: "Delete Prompt" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(library.locator(`[data-prompt-id="${made.id}"]`)).toHaveCount(0);
  expect((await prompts()).map((p) => p.id)).toEqual(before.map((p) => p.id));
  await library.getByRole("button", { name: "Close" }).click();

  await row(page, created.id).hover();
  await row(page, created.id).getByRole("button", { name: "Delete" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(row(page, created.id)).toHaveCount(0);
  await expect.poll(conversations).toEqual([]);
});

test("two conversations streaming at once each keep their own text", async ({ open, program }) => {
  const fake = program.fake!;
  const made = await Promise.all(
    ["Alpha", "Beta"].map((title) => json<Conversation>(program.invoke("create_conversation", { scope: "library", title }))),
  );
  const pieces = (name: string) => [`${name} starts, `, `${name} goes on, `, `${name} ends.`];
  for (const c of made) await fake.stream("gemini.stream", geminiStream(pieces(c.title)), { match: { prompt: `Tell me about ${c.title}` }, gate: { piece: 1, name: "both" } });

  const pages: Page[] = [];
  for (const c of made) {
    const page = await open("/ai", signedInStorage());
    await row(page, c.id).click();
    await expect(page.getByTestId("open-title")).toHaveText(c.title);
    await threadInput(page).fill(`Tell me about ${c.title}`);
    await threadInput(page).press("Enter");
    pages.push(page);
  }
  // Both answers are under way (their first chunks out, the rest held), then go on together.
  await expect.poll(() => fake.gateWaiting("both")).toBe(2);
  for (const [i, c] of made.entries()) await expect(answers(pages[i]).last()).toContainText(`${c.title} starts,`);
  await fake.openGate("both");
  for (const [i, c] of made.entries()) {
    await expect(answers(pages[i])).toHaveText([`LUMORA AI${pieces(c.title).join("")}`]);
    const history = await json<Turn[]>(program.invoke("get_conversation_history", { conversationId: c.id }));
    expect(history.at(-1)).toMatchObject({ role: "assistant", content: pieces(c.title).join("") });
  }
});

test("the co-pilot answers, its close button hides it; both title bars' presses start a drag answered null", async ({ open, program, answers: replies }) => {
  const copilot = await open("/copilot", signedInStorage());
  const said = copilot.locator('[data-role="assistant"]');
  await expect(said).toHaveText(["Hello! I am your ambient co-pilot. How can I help you study today?"]);
  await copilot.getByPlaceholder("Ask about your lectures...").fill("Where did we stop? [12:34]");
  await copilot.keyboard.press("Enter");
  await expect(said).toHaveCount(2);
  await expect(copilot.locator('[data-role="user"]').getByRole("button", { name: "12:34" })).toHaveAttribute("data-seek-ms", "754000");
  await screen(copilot, "real-copilot");

  await copilot.getByRole("heading", { name: "Ambient Co-Pilot" }).dispatchEvent("mousedown", { button: 0 });
  await copilot.getByRole("button", { name: "Close" }).click();
  await expect
    .poll(() => replies.filter((r) => r.cmd === "plugin:window|start_dragging" || r.cmd === "plugin:window|hide"))
    .toEqual([
      { cmd: "plugin:window|start_dragging", ok: true, value: null },
      { cmd: "plugin:window|hide", ok: true, value: null },
    ]);
  expect(await program.invoke("plugin:window|is_visible", { label: "copilot" })).toBe("false");

  replies.length = 0;
  const main = await open("/", signedInStorage());
  await expect(main.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await main.getByTestId("title-drag").dispatchEvent("mousedown", { button: 0 });
  await expect.poll(() => replies.filter((r) => r.cmd === "plugin:window|start_dragging")).toEqual([
    { cmd: "plugin:window|start_dragging", ok: true, value: null },
  ]);
});
