import { configure, act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "../../../components/shell/ConfirmDialog";
import { ToastProvider } from "../../../components/shell/Toasts";
import { fakeTransport, rejecting, type FakeTransport } from "../../../test/fakeTransport";
import type { WorkspaceItem } from "../items";
import { StudyPanel } from "./StudyPanel";

// Rendering the dialogs and panels in the document model is slow on a busy machine: these
// limits are for waiting, never for timing.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

const item: WorkspaceItem = {
  id: "lec-1",
  title: "Biology",
  content: "",
  tags: [],
  folderId: null,
  isPinned: false,
  isMeeting: true,
  createdAt: 0,
  updatedAt: 0,
};

const threeCards = () => [
  { id: "c1", question: "Q one", answer: "A one", difficulty: "medium" },
  { id: "c2", question: "Q two", answer: "A two", difficulty: "medium" },
  { id: "c3", question: "Q three about cells", answer: "A three", difficulty: "hard" },
];

function setup(options: { cards?: unknown[]; quiz?: unknown[]; address?: string; transcript?: string; notes?: string } = {}) {
  const t = fakeTransport();
  let cards = options.cards ?? threeCards();
  t.on("flashcards_list", () => cards);
  t.on("quiz_list", options.quiz ?? []);
  t.on("flashcards_review", null);
  t.on("flashcards_delete", (args: Record<string, unknown>) => {
    cards = cards.filter((c) => (c as { id: string }).id !== args.id);
    return null;
  });
  const counts = vi.fn();
  render(
    <MemoryRouter initialEntries={[options.address ?? "/notes?item=lec-1"]}>
      <ToastProvider>
        <StudyPanel item={item} transcript={options.transcript ?? "Speaker: cells divide"} plainNotes={options.notes ?? ""} onCounts={counts} />
        <ConfirmDialog />
      </ToastProvider>
    </MemoryRouter>,
  );
  return { t, counts, setCards: (c: unknown[]) => (cards = c) };
}

const sentOf = (t: FakeTransport, cmd: string) => t.sent.filter((s) => s.cmd === cmd).map((s) => s.args);
// The text is drawn and the effects that follow it (the key listener) have run.
async function ready(text: string) {
  await screen.findByText(text);
  await act(async () => {});
}
const toast = (text: string) => screen.findByText(text, { selector: "[role=status] *" });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("flashcard practice", () => {
  it("Space flips, keys 1/2/3 send 1/2/4, the last rating completes the deck and Study Again restarts", async () => {
    const { t, counts } = setup();
    await ready("Card 1 of 3");
    expect(counts).toHaveBeenCalledWith(3, 0);
    expect(screen.queryByText("A one")).toBeNull();
    fireEvent.keyDown(window, { key: " ", code: "Space" });
    expect(screen.getByText("A one")).toBeTruthy();
    for (const [key, next] of [["1", "Card 2 of 3"], ["2", "Card 3 of 3"]]) {
      fireEvent.keyDown(window, { key });
      await screen.findByText(next);
      fireEvent.keyDown(window, { key: " ", code: "Space" });
    }
    fireEvent.keyDown(window, { key: "3" });
    await screen.findByText("Deck Complete!");
    expect(screen.getByText("You've reviewed all 3 cards in this study deck.")).toBeTruthy();
    expect(sentOf(t, "flashcards_review")).toEqual([
      { id: "c1", rating: 1 },
      { id: "c2", rating: 2 },
      { id: "c3", rating: 4 },
    ]);
    fireEvent.click(screen.getByText("Study Again"));
    expect(screen.getByText("Card 1 of 3")).toBeTruthy();
    expect(screen.queryByText("A one")).toBeNull();
  });

  it("ignores keys inside a text field and while unflipped", async () => {
    const { t } = setup();
    await ready("Card 1 of 3");
    fireEvent.keyDown(window, { key: "1" });
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(window, { key: " ", code: "Space" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.queryByText("A one")).toBeNull();
    expect(screen.getByText("Card 1 of 3")).toBeTruthy();
    field.remove();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByText("Card 2 of 3")).toBeTruthy();
    expect(sentOf(t, "flashcards_review")).toEqual([]);
  });

  it("a failed rating shows its toast and stays on the card", async () => {
    const { t } = setup();
    t.on("flashcards_review", rejecting("database is locked"));
    await ready("Card 1 of 3");
    fireEvent.click(screen.getByText("Reveal Answer"));
    fireEvent.click(screen.getByText("Got It"));
    await toast("Failed to record review");
    expect(screen.getByText("Card 1 of 3")).toBeTruthy();
  });

  it("cardId opens that card with the Matching Search badge", async () => {
    setup({ address: "/notes?item=lec-1&cardId=c2" });
    await screen.findByText("Card 2 of 3");
    expect(screen.getByText("Matching Search")).toBeTruthy();
    expect(screen.getByText("Q two")).toBeTruthy();
  });
});

describe("generation", () => {
  const cases: [string, string, unknown, string][] = [
    ["cards succeed", "AI Flashcards", null, "Flashcards generated successfully!"],
    ["cards fail", "AI Flashcards", rejecting("quota exceeded"), "Generation failed: quota exceeded"],
    ["quiz succeeds", "AI Quiz", null, "Quiz questions generated successfully!"],
    ["quiz fails", "AI Quiz", rejecting("Internal error: FOREIGN KEY constraint failed"), "Quiz generation failed: Internal error: FOREIGN KEY constraint failed"],
  ];
  it.each(cases)("%s", async (_name, button, answer, text) => {
    const { t } = setup({ transcript: "text", quiz: [{ id: "q1", question: "Q?", answerKey: "a", options: null }] });
    await ready("Card 1 of 3");
    if (button === "AI Quiz") fireEvent.click(screen.getByRole("button", { name: /^Quiz/ }));
    const cmd = button === "AI Quiz" ? "quiz_generate" : "flashcards_generate";
    t.on(cmd, answer);
    fireEvent.click(screen.getByText(button));
    await toast(text);
    expect(sentOf(t, cmd)).toEqual([{ lectureId: "lec-1", transcript: "text" }]);
    expect(sentOf(t, "flashcards_list").length).toBe(answer === null ? 2 : 1);
  });

  it("without a source offers no AI, only a card of one's own", async () => {
    setup({ transcript: " ", notes: "", cards: [] });
    await screen.findByText("No flashcards yet");
    expect(screen.getByText("Take notes or record a meeting first to automatically generate AI study materials.")).toBeTruthy();
    expect(screen.queryByText("AI Flashcards")).toBeNull();
    expect(screen.queryByText("Generate with AI")).toBeNull();
    expect(screen.getByText("Create Card")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Quiz/ })).toBeNull();
  });

  it("uses the note text when there is no transcript", async () => {
    const { t } = setup({ transcript: "  ", notes: "my notes" });
    t.on("flashcards_generate", null);
    await ready("Card 1 of 3");
    fireEvent.click(screen.getByText("AI Flashcards"));
    await toast("Flashcards generated successfully!");
    expect(sentOf(t, "flashcards_generate")).toEqual([{ lectureId: "lec-1", transcript: "my notes" }]);
  });
});

describe("deck management", () => {
  it("creates with trimmed fields, refuses blanks, and reloads", async () => {
    const { t } = setup({ cards: [] });
    t.on("flashcards_create", null);
    await screen.findByText("No flashcards yet");
    fireEvent.click(screen.getByText("Create Card"));
    fireEvent.click(screen.getByText("Save Card"));
    await toast("Question and answer are both required.");
    fireEvent.change(screen.getByPlaceholderText("e.g. What were the 3 action items agreed upon?"), { target: { value: "  What?  " } });
    fireEvent.change(screen.getByPlaceholderText("Enter the concise answer..."), { target: { value: " That. " } });
    fireEvent.click(screen.getByRole("radio", { name: "hard" }));
    fireEvent.click(screen.getByText("Save Card"));
    await toast("Flashcard created");
    expect(sentOf(t, "flashcards_create")).toEqual([{ lectureId: "lec-1", question: "What?", answer: "That.", difficulty: "hard" }]);
    expect(screen.queryByText("New Flashcard")).toBeNull();
    expect(sentOf(t, "flashcards_list").length).toBe(2);
  });

  it("shows the program's refusal when creating on a workspace note", async () => {
    const { t } = setup({ cards: [] });
    t.on("flashcards_create", rejecting("Internal error: FOREIGN KEY constraint failed"));
    await screen.findByText("No flashcards yet");
    fireEvent.click(screen.getByText("Create Card"));
    fireEvent.change(screen.getByPlaceholderText("e.g. What were the 3 action items agreed upon?"), { target: { value: "Q" } });
    fireEvent.change(screen.getByPlaceholderText("Enter the concise answer..."), { target: { value: "A" } });
    fireEvent.click(screen.getByText("Save Card"));
    await toast("Failed to create card: Internal error: FOREIGN KEY constraint failed");
  });

  it("edits from practice, with trimmed fields", async () => {
    const { t } = setup();
    t.on("flashcards_update", null);
    await ready("Card 1 of 3");
    fireEvent.click(screen.getByText("Edit"));
    const question = screen.getByDisplayValue("Q one");
    fireEvent.change(question, { target: { value: " Q uno " } });
    fireEvent.click(screen.getByText("Save"));
    await toast("Flashcard updated");
    expect(sentOf(t, "flashcards_update")).toEqual([{ id: "c1", question: "Q uno", answer: "A one" }]);
  });

  it("deletes after the confirmation and moves the index back from the last card", async () => {
    const { t } = setup({ address: "/notes?item=lec-1&cardId=c3" });
    await screen.findByText("Card 3 of 3");
    fireEvent.click(screen.getByText("All Cards"));
    const third = screen.getAllByTestId("deck-card")[2];
    fireEvent.click(third.querySelector("button:last-child")!);
    await screen.findByText("Permanently delete this flashcard?");
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await toast("Flashcard deleted");
    expect(sentOf(t, "flashcards_delete")).toEqual([{ id: "c3" }]);
    fireEvent.click(screen.getByText("Practice", { selector: "[title='Focused study practice']" }));
    expect(screen.getByText("Card 2 of 2")).toBeTruthy();
  });

  it("search then Practice opens exactly the found card", async () => {
    setup();
    await ready("Card 1 of 3");
    fireEvent.click(screen.getByText("All Cards"));
    fireEvent.change(screen.getByPlaceholderText("Search flashcards..."), { target: { value: "CELLS" } });
    expect(screen.getByText("1 of 3 cards")).toBeTruthy();
    const found = screen.getAllByTestId("deck-card");
    expect(found).toHaveLength(1);
    fireEvent.click(found[0].querySelector("button")!);
    expect(screen.getByText("Card 3 of 3")).toBeTruthy();
    expect(screen.getByText("Q three about cells")).toBeTruthy();
  });
});

describe("quiz", () => {
  const quiz = [
    { id: "q1", type: "mcq", question: "Capital?", answerKey: "B", options: '["Lyon","Paris"]' },
    { id: "q2", type: "short_answer", question: "Powerhouse?", answerKey: "mitochondria", options: "null", explanation: "It makes ATP." },
    { id: "q3", type: "fill_blank", question: "Sky is ___", answerKey: "blue", options: null },
  ];

  it("checks a choice, a typed answer, keeps a reveal out of the score, and resets", async () => {
    setup({ quiz, address: "/notes?item=lec-1&tab=quiz" });
    fireEvent.click(await screen.findByRole("button", { name: /^Quiz/ }));
    expect(screen.getByTestId("quiz-score").textContent).toContain("0 of 3 answered");
    fireEvent.click(screen.getByText("Lyon"));
    expect(screen.getByText("Paris").closest("button")!.dataset.state).toBe("right");
    expect(screen.getByText("Lyon").closest("button")!.dataset.state).toBe("wrong");
    const field = screen.getByPlaceholderText("Type your answer...");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "the Mitochondria." } });
    fireEvent.click(screen.getAllByText("Check Answer")[0]);
    expect(screen.getByText("Correct")).toBeTruthy();
    expect(screen.getByText("It makes ATP.")).toBeTruthy();
    fireEvent.click(screen.getAllByText("Show Answer")[0]);
    expect(screen.getByTestId("quiz-score").textContent).toContain("2 of 3 answered1/2 Correct (50%)");
    fireEvent.click(screen.getByText("Reset"));
    expect(screen.getByTestId("quiz-score").textContent).toBe("0 of 3 answered");
  });

  it("I was right turns an incorrect typed answer correct", async () => {
    setup({ quiz: [quiz[2]], address: "/notes?item=lec-1&quizId=q3" });
    const field = await screen.findByPlaceholderText("Type the missing word(s)...");
    fireEvent.change(field, { target: { value: "azure" } });
    fireEvent.click(screen.getByText("Check Answer"));
    expect(screen.getByText("Incorrect")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Mark this as correct if your phrasing was right"));
    expect(screen.getByTestId("quiz-score").textContent).toContain("1/1 Correct (100%)");
  });

  it("quizId opens the quiz and scrolls its question to the centre", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    setup({ quiz, address: "/notes?item=lec-1&quizId=q2" });
    await screen.findByText("Powerhouse?");
    await waitFor(() => expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "center" }));
    expect(scrolled.mock.contexts[0]).toBe(document.getElementById("quiz-question-q2"));
  });
});
