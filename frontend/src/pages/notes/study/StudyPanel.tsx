// The Study panel of the item view: the item's flashcards (practice one by one with a
// self-rating, or the whole deck to search and edit) and its quiz with immediate checking.
// Cards and questions are read and written under the item id as lecture id; the AI generates
// both from the transcript, else the note's text. The address's `cardId` opens that card,
// `quizId` scrolls to that question.
import { ChevronLeft, ChevronRight, Loader2, Pencil, Plus, Sparkles } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useSearchParams } from "react-router-dom";
import { Button } from "../../../components/ui/button";
import { useToast } from "../../../components/shell/Toasts";
import { api } from "../../../lib/api";
import { cn } from "../../../lib/cn";
import { errorText } from "../../../lib/errors";
import { showConfirm } from "../../../stores/confirm";
import type { StudyPanelProps } from "../slots";
import { generationSource, type AnswerState, type QuizQuestion } from "./answers";
import { Deck, type CardEdit, type Flashcard } from "./Deck";
import { Quiz } from "./Quiz";

export const kQuizScrollMs = 150;
const kRatings: [number, string, string][] = [
  [1, "Again", "Key 1"],
  [2, "Hard", "Key 2"],
  [4, "Got It", "Key 3"],
];

function inTextField(): boolean {
  const el = document.activeElement as HTMLElement | null;
  if (!el) return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable;
}

export function StudyPanel({ item, transcript, plainNotes, onCounts }: StudyPanelProps) {
  const { showToast } = useToast();
  const [query] = useSearchParams();
  const cardId = query.get("cardId");
  const quizId = query.get("quizId");
  const lectureId = item.id;
  const source = generationSource(transcript, plainNotes);
  const hasSource = source.trim() !== "";

  const [cards, setCards] = useState<Flashcard[]>([]);
  const [questions, setQuestions] = useState<QuizQuestion[]>([]);
  const [loading, setLoading] = useState(true);
  const [sub, setSub] = useState<"flashcards" | "quiz">(quizId ? "quiz" : "flashcards");
  const [mode, setMode] = useState<"practice" | "deck">("practice");
  const [index, setIndex] = useState(0);
  const [flipped, setFlipped] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  const [complete, setComplete] = useState(false);
  const [genCards, setGenCards] = useState(false);
  const [genQuiz, setGenQuiz] = useState(false);
  const [search, setSearch] = useState("");
  const [form, setForm] = useState({ open: false, question: "", answer: "", difficulty: "medium" });
  const [editing, setEditing] = useState<CardEdit | null>(null);
  const [answers, setAnswers] = useState<Record<string, AnswerState>>({});
  const [typed, setTyped] = useState<Record<string, string>>({});
  const live = useRef(true);
  const counts = useRef(onCounts);
  counts.current = onCounts;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const [c, q] = await Promise.all([
      api.listFlashcards(lectureId).catch((e) => {
        console.error("Failed to load study data", e);
        return [];
      }),
      api.listQuizQuestions(lectureId).catch((e) => {
        console.error("Failed to load study data", e);
        return [];
      }),
    ]);
    if (!live.current) return { cards: [] as Flashcard[], questions: [] as QuizQuestion[] };
    const loaded = { cards: (c as Flashcard[]) ?? [], questions: (q as QuizQuestion[]) ?? [] };
    setCards(loaded.cards);
    setQuestions(loaded.questions);
    setLoading(false);
    counts.current(loaded.cards.length, loaded.questions.length);
    return loaded;
  }, [lectureId]);

  // The first load, then the address's card or question.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    void load().then(({ cards: c }) => {
      if (!live.current) return;
      if (cardId !== null) {
        const at = c.findIndex((card) => String(card.id) === cardId);
        if (at >= 0) {
          setIndex(at);
          setFlipped(false);
          setComplete(false);
          setSub("flashcards");
          setMode("practice");
        }
      }
      if (quizId !== null) {
        setSub("quiz");
        timer = setTimeout(() => {
          document.getElementById(`quiz-question-${quizId}`)?.scrollIntoView({ behavior: "smooth", block: "center" });
        }, kQuizScrollMs);
      }
    });
    return () => clearTimeout(timer);
  }, [load, cardId, quizId]);

  const current = cards[index] as Flashcard | undefined;

  const rate = useCallback(
    async (rating: number) => {
      if (!current || reviewing) return;
      setReviewing(true);
      try {
        await api.reviewFlashcard(String(current.id), rating);
        if (!live.current) return;
        if (index < cards.length - 1) {
          setIndex(index + 1);
          setFlipped(false);
        } else {
          setComplete(true);
        }
      } catch (e) {
        console.error("Failed to record review", e);
        if (live.current) showToast("Failed to record review", "error");
      } finally {
        if (live.current) setReviewing(false);
      }
    },
    [current, reviewing, index, cards.length, showToast],
  );

  useEffect(() => {
    if (sub !== "flashcards" || mode !== "practice" || !current || complete) return;
    const onKey = (e: KeyboardEvent) => {
      if (inTextField()) return;
      if (e.key === " " || e.code === "Space") {
        e.preventDefault();
        setFlipped((f) => !f);
      } else if (e.key === "ArrowRight") {
        if (index < cards.length - 1) {
          setIndex(index + 1);
          setFlipped(false);
        }
      } else if (e.key === "ArrowLeft") {
        if (index > 0) {
          setIndex(index - 1);
          setFlipped(false);
        }
      } else if (flipped && (e.key === "1" || e.key === "2" || e.key === "3")) {
        void rate(kRatings[Number(e.key) - 1][0]);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sub, mode, current, complete, index, cards.length, flipped, rate]);

  const generateCards = async () => {
    if (!hasSource) {
      showToast("Note content or transcript is required to generate cards.", "error");
      return;
    }
    setGenCards(true);
    try {
      await api.generateFlashcards(lectureId, source);
      if (!live.current) return;
      showToast("Flashcards generated successfully!", "success");
      await load();
      setSub("flashcards");
      setMode("practice");
      setIndex(0);
      setFlipped(false);
      setComplete(false);
    } catch (e) {
      if (live.current) showToast(`Generation failed: ${errorText(e)}`, "error");
    } finally {
      if (live.current) setGenCards(false);
    }
  };

  const generateQuiz = async () => {
    if (!hasSource) {
      showToast("Note content or transcript is required to generate a quiz.", "error");
      return;
    }
    setGenQuiz(true);
    try {
      await api.generateQuiz(lectureId, source);
      if (!live.current) return;
      showToast("Quiz questions generated successfully!", "success");
      await load();
      setAnswers({});
      setTyped({});
      setSub("quiz");
    } catch (e) {
      if (live.current) showToast(`Quiz generation failed: ${errorText(e)}`, "error");
    } finally {
      if (live.current) setGenQuiz(false);
    }
  };

  const createCard = async () => {
    const question = form.question.trim();
    const answer = form.answer.trim();
    if (!question || !answer) {
      showToast("Question and answer are both required.", "error");
      return;
    }
    try {
      await api.createFlashcard(lectureId, question, answer, form.difficulty);
      if (!live.current) return;
      setForm({ open: false, question: "", answer: "", difficulty: "medium" });
      showToast("Flashcard created", "success");
      await load();
    } catch (e) {
      if (live.current) showToast(`Failed to create card: ${errorText(e)}`, "error");
    }
  };

  const saveEdit = async () => {
    if (!editing) return;
    const question = editing.question.trim();
    const answer = editing.answer.trim();
    if (!question || !answer) return;
    try {
      await api.updateFlashcard(String(editing.id), question, answer);
      if (!live.current) return;
      setEditing(null);
      showToast("Flashcard updated", "success");
      await load();
    } catch (e) {
      if (live.current) showToast(`Update failed: ${errorText(e)}`, "error");
    }
  };

  const deleteCard = async (card: Flashcard) => {
    if (!(await showConfirm("Permanently delete this flashcard?"))) return;
    const oldCount = cards.length;
    try {
      await api.deleteFlashcard(String(card.id));
      if (!live.current) return;
      showToast("Flashcard deleted", "success");
      setIndex((i) => (i >= oldCount - 1 && i > 0 ? i - 1 : i));
      await load();
    } catch (e) {
      if (live.current) showToast(`Delete failed: ${errorText(e)}`, "error");
    }
  };

  const restart = () => {
    setIndex(0);
    setFlipped(false);
    setComplete(false);
  };

  const aiBusy = genCards || genQuiz;
  const showQuizTab = hasSource || questions.length > 0;

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4" data-testid="study-panel">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex gap-1 rounded-lg bg-surface-raised p-1" role="group" aria-label="Study material">
          <button
            aria-pressed={sub === "flashcards"}
            className={cn("rounded-md px-3 py-1.5 text-sm font-medium", sub === "flashcards" && "bg-surface shadow-sm")}
            onClick={() => setSub("flashcards")}
          >
            Flashcards{cards.length > 0 && <span className="ml-1.5 text-muted-foreground">{cards.length}</span>}
          </button>
          {showQuizTab && (
            <button
              aria-pressed={sub === "quiz"}
              className={cn("rounded-md px-3 py-1.5 text-sm font-medium", sub === "quiz" && "bg-surface shadow-sm")}
              onClick={() => setSub("quiz")}
            >
              Quiz{questions.length > 0 && <span className="ml-1.5 text-muted-foreground">{questions.length}</span>}
            </button>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {sub === "flashcards" && cards.length > 0 && (
            <div className="flex gap-1 rounded-lg border border-border p-0.5">
              <Button size="sm" variant={mode === "practice" ? "secondary" : "ghost"} title="Focused study practice" onClick={() => setMode("practice")}>
                Practice
              </Button>
              <Button size="sm" variant={mode === "deck" ? "secondary" : "ghost"} title="View and manage all cards" onClick={() => setMode("deck")}>
                All Cards
              </Button>
            </div>
          )}
          {sub === "flashcards" && (
            <Button
              size="sm"
              variant="outline"
              onClick={() => {
                setMode("deck");
                setForm((f) => ({ ...f, open: true }));
              }}
            >
              <Plus /> Add Card
            </Button>
          )}
          {hasSource && (
            <Button size="sm" disabled={aiBusy} onClick={() => void (sub === "flashcards" ? generateCards() : generateQuiz())}>
              {(sub === "flashcards" ? genCards : genQuiz) ? <Loader2 className="animate-spin" /> : <Sparkles />}
              {(sub === "flashcards" ? genCards : genQuiz) ? "Generating..." : sub === "flashcards" ? "AI Flashcards" : "AI Quiz"}
            </Button>
          )}
        </div>
      </div>

      {loading ? (
        <p className="py-12 text-center text-sm text-muted-foreground">Loading study materials...</p>
      ) : sub === "flashcards" ? (
        cards.length === 0 && !form.open ? (
          <Empty
            title="No flashcards yet"
            text={
              hasSource
                ? "Generate active-recall flashcards from this note's transcript and notes, or create custom cards manually."
                : "Take notes or record a meeting first to automatically generate AI study materials."
            }
          >
            {hasSource && (
              <Button disabled={aiBusy} onClick={() => void generateCards()}>
                <Sparkles /> Generate with AI
              </Button>
            )}
            <Button
              variant="outline"
              onClick={() => {
                setMode("deck");
                setForm((f) => ({ ...f, open: true }));
              }}
            >
              <Plus /> Create Card
            </Button>
          </Empty>
        ) : mode === "practice" && cards.length > 0 ? (
          complete ? (
            <Empty title="Deck Complete!" text={`You've reviewed all ${cards.length} cards in this study deck.`}>
              <Button onClick={restart}>Study Again</Button>
              <Button variant="outline" onClick={() => setMode("deck")}>
                View All Cards
              </Button>
            </Empty>
          ) : current ? (
            <div className="mx-auto flex w-full max-w-2xl flex-col gap-4">
              <div className="flex items-center justify-between text-sm text-muted-foreground">
                <span>
                  Card {index + 1} of {cards.length}
                </span>
                {cardId !== null && String(current.id) === cardId && (
                  <span className="rounded-full bg-primary/10 px-2 py-0.5 text-xs font-medium text-primary">Matching Search</span>
                )}
              </div>
              <div className="h-1.5 overflow-hidden rounded-full bg-surface-raised">
                <div className="h-full bg-primary transition-all" role="progressbar" aria-valuenow={index + 1} aria-valuemax={cards.length} style={{ width: `${((index + 1) / cards.length) * 100}%` }} />
              </div>
              <div
                className={cn("card min-h-56 p-8", !flipped && "cursor-pointer")}
                data-testid="flashcard"
                onClick={() => !flipped && setFlipped(true)}
              >
                <div className="mb-3 flex items-center justify-between text-xs font-semibold uppercase tracking-wide text-muted-foreground">
                  <span>Question</span>
                  {!flipped && <span className="normal-case">Click or Space to reveal</span>}
                </div>
                <p className="text-lg font-medium whitespace-pre-wrap">{current.question}</p>
                {flipped && (
                  <div className="mt-6 border-t border-border pt-4">
                    <div className="mb-2 text-xs font-semibold uppercase tracking-wide text-primary">Answer</div>
                    <p className="whitespace-pre-wrap">{current.answer}</p>
                  </div>
                )}
              </div>
              {!flipped ? (
                <Button className="self-center" onClick={() => setFlipped(true)}>
                  Reveal Answer <kbd className="rounded bg-black/10 px-1.5 text-xs">Space</kbd>
                </Button>
              ) : (
                <div className="flex flex-col items-center gap-2">
                  <p className="text-sm text-muted-foreground">How well did you know this?</p>
                  <div className="flex gap-2">
                    {kRatings.map(([rating, label, key]) => (
                      <Button key={rating} variant="outline" disabled={reviewing} onClick={() => void rate(rating)}>
                        {label} <span className="text-xs text-muted-foreground">{key}</span>
                      </Button>
                    ))}
                  </div>
                </div>
              )}
              <div className="flex items-center justify-between">
                <Button
                  variant="ghost"
                  size="sm"
                  disabled={index === 0}
                  onClick={() => {
                    setIndex(index - 1);
                    setFlipped(false);
                  }}
                >
                  <ChevronLeft /> Previous
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  onClick={() => {
                    setMode("deck");
                    setEditing({ id: current.id, question: current.question, answer: current.answer });
                  }}
                >
                  <Pencil /> Edit
                </Button>
                {index < cards.length - 1 ? (
                  <Button
                    variant="ghost"
                    size="sm"
                    onClick={() => {
                      setIndex(index + 1);
                      setFlipped(false);
                    }}
                  >
                    Next <ChevronRight />
                  </Button>
                ) : (
                  <Button variant="ghost" size="sm" onClick={() => setComplete(true)}>
                    Finish <ChevronRight />
                  </Button>
                )}
              </div>
            </div>
          ) : null
        ) : (
          <Deck
            cards={cards}
            search={search}
            onSearch={setSearch}
            form={form}
            onForm={setForm}
            onCreate={() => void createCard()}
            editing={editing}
            onEditing={setEditing}
            onSaveEdit={() => void saveEdit()}
            onDelete={(c) => void deleteCard(c)}
            onPractice={(c) => {
              setIndex(cards.indexOf(c));
              setFlipped(false);
              setComplete(false);
              setMode("practice");
            }}
          />
        )
      ) : questions.length === 0 ? (
        <Empty
          title="No quiz questions yet"
          text={
            hasSource
              ? "Generate quiz questions based on this note's discussion to test your knowledge retention."
              : "Take notes or record a meeting first to generate quizzes."
          }
        >
          {hasSource && (
            <Button disabled={aiBusy} onClick={() => void generateQuiz()}>
              {genQuiz ? <Loader2 className="animate-spin" /> : <Sparkles />}
              {genQuiz ? "Generating Quiz..." : "Generate Quiz with AI"}
            </Button>
          )}
        </Empty>
      ) : (
        <Quiz
          questions={questions}
          answers={answers}
          typed={typed}
          onAnswers={setAnswers}
          onTyped={setTyped}
        />
      )}
    </div>
  );
}

function Empty({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-3 py-12 text-center">
      <h3 className="text-lg font-semibold">{title}</h3>
      <p className="max-w-md text-sm text-muted-foreground">{text}</p>
      <div className="mt-2 flex gap-2">{children}</div>
    </div>
  );
}
