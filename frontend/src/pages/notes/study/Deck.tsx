// The whole deck of the Study panel: search, the new-card form, and each card with Practice,
// Edit and Delete.
import { Pencil, Trash2 } from "lucide-react";
import { useMemo } from "react";
import { Button } from "../../../components/ui/button";

export interface Flashcard {
  id: string | number;
  question: string;
  answer: string;
  difficulty?: string | null;
}

export const kDifficulties = ["easy", "medium", "hard"] as const;

export interface CardForm {
  open: boolean;
  question: string;
  answer: string;
  difficulty: string;
}

export interface CardEdit {
  id: string | number;
  question: string;
  answer: string;
}

export interface DeckProps {
  cards: Flashcard[];
  search: string;
  onSearch: (text: string) => void;
  form: CardForm;
  onForm: (form: CardForm) => void;
  onCreate: () => void;
  editing: CardEdit | null;
  onEditing: (e: CardEdit | null) => void;
  onSaveEdit: () => void;
  onDelete: (card: Flashcard) => void;
  onPractice: (card: Flashcard) => void;
}

export function Deck({ cards, search, onSearch, form, onForm, onCreate, editing, onEditing, onSaveEdit, onDelete, onPractice }: DeckProps) {
  const shown = useMemo(() => {
    const wanted = search.toLowerCase();
    return cards.filter((c) => c.question.toLowerCase().includes(wanted) || c.answer.toLowerCase().includes(wanted));
  }, [cards, search]);
  const field = "w-full rounded-md border border-border bg-surface px-3 py-2 text-sm";
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <input className={field} placeholder="Search flashcards..." aria-label="Search flashcards" value={search} onChange={(e) => onSearch(e.target.value)} />
        <span className="shrink-0 text-sm text-muted-foreground">
          {shown.length} of {cards.length} cards
        </span>
      </div>
      {form.open && (
        <div className="card flex flex-col gap-3 p-4" aria-label="New Flashcard">
          <h4 className="font-semibold">New Flashcard</h4>
          <label className="flex flex-col gap-1 text-sm">
            Question
            <textarea className={field} placeholder="e.g. What were the 3 action items agreed upon?" value={form.question} onChange={(e) => onForm({ ...form, question: e.target.value })} />
          </label>
          <label className="flex flex-col gap-1 text-sm">
            Answer
            <textarea className={field} placeholder="Enter the concise answer..." value={form.answer} onChange={(e) => onForm({ ...form, answer: e.target.value })} />
          </label>
          <div className="flex gap-2" role="radiogroup" aria-label="Difficulty">
            {kDifficulties.map((d) => (
              <Button key={d} size="sm" role="radio" aria-checked={form.difficulty === d} variant={form.difficulty === d ? "secondary" : "ghost"} onClick={() => onForm({ ...form, difficulty: d })}>
                {d}
              </Button>
            ))}
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="ghost" onClick={() => onForm({ open: false, question: "", answer: "", difficulty: "medium" })}>
              Cancel
            </Button>
            <Button onClick={onCreate}>Save Card</Button>
          </div>
        </div>
      )}
      <div className="grid gap-3 md:grid-cols-2">
        {shown.map((card) => {
          const inEdit = editing !== null && String(editing.id) === String(card.id);
          return (
            <div key={String(card.id)} className="group card flex flex-col gap-2 p-4" data-testid="deck-card">
              {inEdit ? (
                <>
                  <textarea className={field} aria-label="Question" value={editing.question} onChange={(e) => onEditing({ ...editing, question: e.target.value })} />
                  <textarea className={field} aria-label="Answer" value={editing.answer} onChange={(e) => onEditing({ ...editing, answer: e.target.value })} />
                  <div className="flex justify-end gap-2">
                    <Button size="sm" variant="ghost" onClick={() => onEditing(null)}>
                      Cancel
                    </Button>
                    <Button size="sm" onClick={onSaveEdit}>
                      Save
                    </Button>
                  </div>
                </>
              ) : (
                <>
                  <p className="font-medium whitespace-pre-wrap">{card.question}</p>
                  <p className="line-clamp-3 text-sm text-muted-foreground">{card.answer}</p>
                  <div className="mt-auto flex items-center gap-1">
                    <Button size="sm" variant="outline" onClick={() => onPractice(card)}>
                      Practice
                    </Button>
                    <span className="ml-auto flex gap-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
                      <Button size="sm" variant="ghost" onClick={() => onEditing({ id: card.id, question: card.question, answer: card.answer })}>
                        <Pencil /> Edit
                      </Button>
                      <Button size="sm" variant="ghost" onClick={() => onDelete(card)}>
                        <Trash2 /> Delete
                      </Button>
                    </span>
                  </div>
                </>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

