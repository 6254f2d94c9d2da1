// The item view's Study and Chat panels and the notes list's floating assistant against the real
// program: two meetings ("Lecture 0: …" and the newest, "Lecture 1: …", which has three seeded
// flashcards and three quiz questions), the AI answered by build/fake-services. What the page
// shows and does is compared with what the program stores (`flashcards_list`, `quiz_list`,
// `notes_get`).
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, geminiText, test, type Program } from "../fixtures/realProgram";
import { screen } from "../fixtures/screens";

test.use({
  seed: ["lectures=2", "folders=0", "tags=0", "study=1"],
  fakeServices: true,
  programEnv: { GEMINI_API_KEY: "fake-gemini-key" },
});

const kSeeded = "lecture-00001";
const kPlain = "lecture-00000";

interface Card {
  id: string;
  question: string;
  answer: string;
  difficulty: string;
  easeFactor: number;
  intervalDays: number;
  nextReviewAt: number | null;
  lastReviewedAt: string | null;
}

async function cards(program: Program, lectureId: string): Promise<Card[]> {
  return JSON.parse(await program.invoke("flashcards_list", { lectureId }));
}

const deckQuestions = (page: Page) => page.getByTestId("deck-card").locator("p.font-medium").allTextContents();
const deckCard = (page: Page, question: string) => page.getByTestId("deck-card").filter({ hasText: question });

test("a meeting's seeded cards: ratings, new, edited and deleted cards as the program stores them; the quiz", async ({ open, program }) => {
  const page = await open(`/notes?noteId=${kSeeded}&tab=study`, signedInStorage());
  const seeded = await cards(program, kSeeded);
  expect(seeded.map((c) => c.question)).toEqual(["What divides cells?", "Powerhouse of the cell?", "Where is DNA kept?"]);

  // Each card rated in a different way: by key after Space, by the buttons after "Reveal Answer".
  await expect(page.getByText("Card 1 of 3")).toBeVisible();
  await expect(page.getByTestId("flashcard")).toContainText("What divides cells?");
  await page.keyboard.press("Space");
  await expect(page.getByTestId("flashcard")).toContainText("Mitosis");
  await screen(page, "study-practice");
  await page.keyboard.press("1");
  await expect(page.getByText("Card 2 of 3")).toBeVisible();
  await page.getByRole("button", { name: /Reveal Answer/ }).click();
  await page.getByRole("button", { name: /^Got It/ }).click();
  await expect(page.getByText("Card 3 of 3")).toBeVisible();
  await page.keyboard.press("Space");
  await page.keyboard.press("2");
  await expect(page.getByText("Deck Complete!")).toBeVisible();
  // Again and Hard: ease down by 0.2, due in a day; Got It on a one-day card: six days.
  const rated = await cards(program, kSeeded);
  expect(rated.map((c) => [c.id, c.easeFactor, c.intervalDays])).toEqual([
    [seeded[0].id, 2.3, 1],
    [seeded[1].id, 2.5, 6],
    [seeded[2].id, 2.3, 1],
  ]);
  for (const c of rated) {
    expect(c.lastReviewedAt).not.toBeNull();
    expect(c.nextReviewAt).toBeGreaterThan(Date.now());
  }
  await page.getByRole("button", { name: "Study Again" }).click();
  await expect(page.getByText("Card 1 of 3")).toBeVisible();

  // The deck in the program's order; a new card, an edit and a deletion.
  await page.getByRole("button", { name: "All Cards" }).click();
  await expect.poll(() => deckQuestions(page)).toEqual(seeded.map((c) => c.question));
  await screen(page, "study-deck");
  await page.getByRole("button", { name: "Add Card" }).click();
  await page.getByPlaceholder("e.g. What were the 3 action items agreed upon?").fill("What does RNA carry?");
  await page.getByPlaceholder("Enter the concise answer...").fill("The genetic message");
  await page.getByRole("radio", { name: "hard" }).click();
  await page.getByRole("button", { name: "Save Card" }).click();
  await expect(page.getByText("Flashcard created")).toBeVisible();
  const created = (await cards(program, kSeeded)).filter((c) => !seeded.some((s) => s.id === c.id));
  expect(created).toMatchObject([{ question: "What does RNA carry?", answer: "The genetic message", difficulty: "hard" }]);
  await expect.poll(() => deckQuestions(page)).toEqual((await cards(program, kSeeded)).map((c) => c.question));

  await deckCard(page, "Powerhouse of the cell?").getByRole("button", { name: "Edit" }).click();
  await page.getByRole("textbox", { name: "Answer" }).fill("The mitochondrion");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await expect(page.getByText("Flashcard updated")).toBeVisible();
  expect((await cards(program, kSeeded)).find((c) => c.id === seeded[1].id)).toMatchObject({ question: "Powerhouse of the cell?", answer: "The mitochondrion" });
  await expect(deckCard(page, "Powerhouse of the cell?")).toContainText("The mitochondrion");

  await deckCard(page, "Where is DNA kept?").getByRole("button", { name: "Delete" }).click();
  await expect(page.getByText("Permanently delete this flashcard?")).toBeVisible();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page.getByText("Flashcard deleted")).toBeVisible();
  const left = await cards(program, kSeeded);
  expect(left.map((c) => c.id)).toEqual([seeded[0].id, seeded[1].id, created[0].id]);
  await expect.poll(() => deckQuestions(page)).toEqual(left.map((c) => c.question));

  // The seeded questions: a choice list stored as JSON text, a typed answer (options "null"), a
  // true/false question without options.
  const questions = JSON.parse(await program.invoke("quiz_list", { lectureId: kSeeded })) as Array<{ question: string }>;
  await page.getByRole("button", { name: /^Quiz/ }).click();
  await expect(page.getByTestId("quiz-question").locator("p.font-medium")).toHaveText(questions.map((q) => q.question));
  const [choice, typed, truth] = [0, 1, 2].map((i) => page.getByTestId("quiz-question").nth(i));
  await expect(choice.getByText("Multiple Choice")).toBeVisible();
  await choice.getByRole("button", { name: /Paris/ }).click();
  await expect(choice.getByRole("button", { name: /Paris/ })).toHaveAttribute("data-state", "right");
  await typed.getByRole("textbox").fill("Azure.");
  await typed.getByRole("button", { name: "Check Answer" }).click();
  await expect(typed.getByText("Correct", { exact: true })).toBeVisible();
  await expect(truth.getByText("True / False")).toBeVisible();
  await truth.getByRole("button", { name: /False/ }).click();
  await expect(truth.getByRole("button", { name: /False/ })).toHaveAttribute("data-state", "wrong");
  await expect(page.getByTestId("quiz-score")).toContainText("3 of 3 answered2/3 Correct (67%)");
  await page.getByTestId("quiz-score").scrollIntoViewIfNeeded();
  await screen(page, "study-quiz");
});

test("AI flashcards and quiz questions from the transcript, answered by the fake AI and stored", async ({ open, program }) => {
  const fake = program.fake!;
  await program.invoke("transcript_append", { lectureId: kPlain, text: "[Speaker 1]: Photosynthesis turns light into sugar." });
  await fake.script(
    "gemini.generate",
    geminiText('```json\n[{"question":"What does photosynthesis make?","answer":"Sugar","difficulty":"easy"},{"question":"What drives it?","answer":"Light"}]\n```'),
  );
  await fake.script("gemini.generate", geminiText('[{"question":"Photosynthesis makes ___","answer_key":"sugar","options":["Sugar","Salt"]}]'));
  const page = await open(`/notes?noteId=${kPlain}&tab=study`, signedInStorage());
  await expect(page.getByText("No flashcards yet")).toBeVisible();
  await page.getByRole("button", { name: "Generate with AI" }).click();
  await expect(page.getByText("Flashcards generated successfully!")).toBeVisible();
  await expect(page.getByText("Card 1 of 2")).toBeVisible();
  const generated = await cards(program, kPlain);
  expect(generated.map((c) => [c.question, c.answer, c.difficulty])).toEqual([
    ["What does photosynthesis make?", "Sugar", "easy"],
    ["What drives it?", "Light", "medium"],
  ]);
  await expect(page.getByTestId("flashcard")).toContainText(generated[0].question);
  const [cardRequest] = await fake.requests("gemini.generate");
  expect(cardRequest.body).toContain("Photosynthesis turns light into sugar.");

  await page.getByRole("button", { name: /^Quiz/ }).click();
  await page.getByRole("button", { name: "Generate Quiz with AI" }).click();
  await expect(page.getByText("Quiz questions generated successfully!")).toBeVisible();
  const stored = JSON.parse(await program.invoke("quiz_list", { lectureId: kPlain }));
  expect(stored).toMatchObject([{ question: "Photosynthesis makes ___", answerKey: "sugar", options: '["Sugar","Salt"]' }]);
  const question = page.getByTestId("quiz-question");
  await expect(question).toHaveCount(1);
  await question.getByRole("button", { name: /Sugar/ }).click();
  // The stored key is the option's text, not a letter: it still counts.
  await expect(page.getByTestId("quiz-score")).toContainText("1/1 Correct (100%)");
});

test("a workspace note's study actions show the program's refusal", async ({ open, program }) => {
  const fake = program.fake!;
  const note = JSON.parse(await program.invoke("create_workspace_note", { title: "Reading list", content: "<p>Cells divide by mitosis.</p>" }));
  // The program's own words for a card under a note (its tables reference meetings).
  const refusal = await program.invoke("flashcards_create", { lectureId: note.id, question: "q", answer: "a", difficulty: "easy" }).catch((e) => String(e.stdout).trim());
  expect(refusal).toMatch(/FOREIGN KEY/);
  const before = (await fake.requests("gemini.generate")).length;
  await fake.script("gemini.generate", geminiText('[{"question":"How do cells divide?","answer":"Mitosis"}]'));
  await fake.script("gemini.generate", geminiText('[{"question":"Cells divide by ___","answer_key":"mitosis"}]'));

  const page = await open(`/notes?noteId=${note.id}&tab=study`, signedInStorage());
  await page.getByRole("button", { name: "Create Card" }).click();
  await page.getByPlaceholder("e.g. What were the 3 action items agreed upon?").fill("How do cells divide?");
  await page.getByPlaceholder("Enter the concise answer...").fill("Mitosis");
  await page.getByRole("button", { name: "Save Card" }).click();
  await expect(page.getByText(`Failed to create card: ${refusal}`)).toBeVisible();
  await page.getByRole("button", { name: "Cancel" }).click();

  await page.getByRole("button", { name: "Generate with AI" }).click();
  await expect(page.getByText(`Generation failed: ${refusal}`)).toBeVisible();
  await page.getByRole("button", { name: /^Quiz/ }).click();
  await page.getByRole("button", { name: "Generate Quiz with AI" }).click();
  await expect(page.getByText(`Quiz generation failed: ${refusal}`)).toBeVisible();
  // The AI was asked from the note's text both times; storing the answers was refused.
  const asked = (await fake.requests("gemini.generate")).slice(before);
  expect(asked.map((r) => JSON.parse(r.body).contents[0].parts[0].text)).toEqual(["Cells divide by mitosis.", "Cells divide by mitosis."]);
  expect(await cards(program, note.id)).toEqual([]);
  expect(JSON.parse(await program.invoke("quiz_list", { lectureId: note.id }))).toEqual([]);
});

test("the note assistant: the Chat panel's recipe and follow-up, Insert to Note stored; the list's floating panel", async ({ open, program }) => {
  const fake = program.fake!;
  const title = JSON.parse(await program.invoke("lectures_get", { id: kPlain })).title as string;
  await fake.script("gemini.generate", geminiText("## Summary\n- **Ship** it <b>now</b>"));
  await fake.script("gemini.generate", geminiText("Friday, by the whole team."));
  const before = (await fake.requests("gemini.generate")).length;

  const page = await open(`/notes?noteId=${kPlain}&tab=chat`, signedInStorage());
  await page.getByRole("button", { name: "Summarize note" }).click();
  const answers = page.getByTestId("answer");
  await expect(answers).toHaveCount(1);
  // Markup in an answer is text; "**" is bold.
  await expect(answers.first().getByText("<b>now</b>", { exact: false })).toBeVisible();
  await expect(answers.first().locator("strong")).toHaveText("Ship");
  await page.getByRole("textbox", { name: "Ask AI anything about this note..." }).fill("When do we ship?");
  await page.keyboard.press("Enter");
  await expect(answers).toHaveCount(2);
  await expect(answers.nth(1)).toHaveText("Friday, by the whole team.");
  const asked = (await fake.requests("gemini.generate")).slice(before).map((r) => r.body);
  expect(asked[0]).toContain(`Provide a comprehensive executive summary of this note: \\"${title}\\".`);
  expect(asked[1]).toContain("When do we ship?");
  await screen(page, "assistant-tab");

  await page.getByRole("button", { name: "Insert to Note" }).first().click();
  await expect(page.getByRole("tab", { selected: true })).toHaveAccessibleName("Notes");
  await expect(page.getByRole("textbox", { name: "Note" })).toContainText("**Ship** it <b>now</b>");
  await expect.poll(() => program.invoke("notes_get", { lectureId: kPlain })).toContain("Ship");

  await fake.script("gemini.generate", geminiText("### Due\n- The **budget** review"));
  await page.goto("/notes");
  await page.getByPlaceholder("Ask AI about your notes...").fill("What is due?");
  await page.keyboard.press("Enter");
  const panel = page.getByTestId("assistant-panel");
  await expect(panel.getByTestId("answer")).toContainText("The budget review");
  expect((await fake.requests("gemini.generate")).at(-1)!.body).toContain("What is due?");
  await screen(page, "assistant-floating");
  // Closed and reopened, the panel keeps its conversation.
  await panel.getByRole("button", { name: "Close assistant" }).click();
  await expect(panel).toBeHidden();
  await page.getByPlaceholder("Ask AI about your notes...").fill("And after?");
  await fake.script("gemini.generate", geminiText("Nothing else."));
  await page.keyboard.press("Enter");
  await expect(panel.getByTestId("answer")).toContainText(["The budget review", "Nothing else."]);
});
