// The quiz of the Study panel: the score line, then each question with its options or its
// answer field, the check, and the expected answer.
import { Check, X } from "lucide-react";
import { Button } from "../../../components/ui/button";
import { cn } from "../../../lib/cn";
import {
  answerKeyOf,
  isChoiceCorrect,
  isTypedCorrect,
  questionOptions,
  scoreLine,
  typeLabel,
  type AnswerState,
  type QuizQuestion,
} from "./answers";

export interface QuizProps {
  questions: QuizQuestion[];
  answers: Record<string, AnswerState>;
  typed: Record<string, string>;
  onAnswers: (update: (a: Record<string, AnswerState>) => Record<string, AnswerState>) => void;
  onTyped: (update: (t: Record<string, string>) => Record<string, string>) => void;
}

export function Quiz({ questions, answers, typed, onAnswers, onTyped }: QuizProps) {
  const score = scoreLine(questions, answers);
  const firstTyped = questions.findIndex((q) => questionOptions(q).length === 0);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between rounded-lg bg-surface-raised px-4 py-2 text-sm" data-testid="quiz-score">
        <span>
          {score.answered} of {questions.length} answered
          {score.answered > 0 && (
            <span className="ml-3 font-medium">
              {score.correct}/{score.answered} Correct ({score.percent}%)
            </span>
          )}
        </span>
        {score.answered > 0 && (
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              onAnswers(() => ({}));
              onTyped(() => ({}));
            }}
          >
            Reset
          </Button>
        )}
      </div>
      {questions.map((q, i) => {
        const key = answerKeyOf(q, i);
        const state = answers[key];
        const options = questionOptions(q);
        const done = Boolean(state?.submitted || state?.revealed);
        const text = typed[key] ?? "";
        const set = (s: AnswerState) => onAnswers((a) => ({ ...a, [key]: s }));
        return (
          <div key={key} id={`quiz-question-${q.id ?? i}`} className="card flex flex-col gap-3 p-5" data-testid="quiz-question">
            <div className="flex items-center justify-between text-xs font-semibold text-muted-foreground">
              <span>Q{i + 1}</span>
              <span>{typeLabel(q)}</span>
            </div>
            <p className="font-medium whitespace-pre-wrap">{q.question}</p>
            {options.length > 0 ? (
              <div className="flex flex-col gap-2">
                {options.map((option, oi) => {
                  const right = isChoiceCorrect(q, options, oi);
                  const chosen = state?.choice === oi;
                  return (
                    <button
                      key={oi}
                      className={cn(
                        "flex items-center gap-3 rounded-lg border border-border px-3 py-2 text-left text-sm",
                        !done && "hover:bg-surface-hover",
                        done && right && "border-green-500 bg-green-500/10",
                        done && chosen && !right && "border-red-500 bg-red-500/10",
                        done && !right && !chosen && "opacity-50",
                      )}
                      data-state={done ? (right ? "right" : chosen ? "wrong" : "other") : undefined}
                      onClick={() => {
                        if (state?.submitted) return;
                        set({ choice: oi, submitted: true, correct: right, revealed: false });
                      }}
                    >
                      <span className="font-semibold">{String.fromCharCode(65 + oi)}</span>
                      <span className="flex-1">{option}</span>
                      {done && right && <Check className="size-4 text-green-600" aria-label="Right answer" />}
                      {done && chosen && !right && <X className="size-4 text-red-600" aria-label="Wrong answer" />}
                    </button>
                  );
                })}
              </div>
            ) : (
              !done && (
                <div className="flex flex-col gap-2">
                  <input
                    className="w-full rounded-md border border-border bg-surface px-3 py-2 text-sm"
                    placeholder={q.type === "fill_blank" ? "Type the missing word(s)..." : "Type your answer..."}
                    aria-label={`Answer to question ${i + 1}`}
                    autoFocus={i === firstTyped}
                    value={text}
                    onChange={(e) => onTyped((t) => ({ ...t, [key]: e.target.value }))}
                  />
                  <div className="flex gap-2">
                    <Button
                      size="sm"
                      disabled={text.trim() === ""}
                      onClick={() => set({ typed: text, submitted: true, correct: isTypedCorrect(q.answerKey, text), revealed: false })}
                    >
                      Check Answer
                    </Button>
                    <Button size="sm" variant="ghost" onClick={() => set({ submitted: false, correct: false, revealed: true })}>
                      Show Answer
                    </Button>
                  </div>
                </div>
              )
            )}
            {done && (
              <div className="flex flex-col gap-2 rounded-lg bg-surface-raised p-3 text-sm">
                {state?.typed && (
                  <>
                    <p>
                      <span className="text-muted-foreground">Your answer:</span> {state.typed}
                    </p>
                    {state.correct ? (
                      <p className="font-medium text-green-600">Correct</p>
                    ) : (
                      <p className="flex items-center gap-2 font-medium text-red-600">
                        Incorrect
                        <Button size="sm" variant="ghost" title="Mark this as correct if your phrasing was right" onClick={() => set({ ...state, correct: true })}>
                          I was right
                        </Button>
                      </p>
                    )}
                  </>
                )}
                <p>
                  <span className="text-muted-foreground">Expected Answer:</span> {q.answerKey ?? ""}
                </p>
                {q.explanation && (
                  <p>
                    <span className="text-muted-foreground">Explanation:</span> {q.explanation}
                  </p>
                )}
                <Button
                  size="sm"
                  variant="ghost"
                  className="self-start"
                  onClick={() => {
                    onAnswers((a) => {
                      const { [key]: _, ...rest } = a;
                      return rest;
                    });
                    onTyped((t) => {
                      const { [key]: _, ...rest } = t;
                      return rest;
                    });
                  }}
                >
                  Try Again
                </Button>
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
