// The quiz's rules, apart from the panel: a question's options and type label, the two answer
// checks (a chosen option, a typed answer) and the score line.

export interface QuizQuestion {
  id?: string | number | null;
  type?: string | null;
  difficulty?: string | null;
  question: string;
  answerKey?: string | null;
  // The stored JSON text of a list, the text "null", a list, or nothing.
  options?: unknown;
  explanation?: string | null;
  correct_answer_index?: number | null;
  correctAnswerIndex?: number | null;
}

export interface AnswerState {
  choice?: number;
  typed?: string;
  submitted: boolean;
  correct: boolean;
  revealed: boolean;
}

function listOf(options: unknown): unknown[] | null {
  if (Array.isArray(options)) return options;
  if (typeof options !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(options);
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function isTrueFalse(q: QuizQuestion): boolean {
  const key = (q.answerKey ?? "").trim().toLowerCase();
  return q.type === "true_false" || key === "true" || key === "false";
}

// The non-empty entries of a JSON list or list; "True" and "False" for a true/false question
// without any; else none.
export function questionOptions(q: QuizQuestion): string[] {
  const list = listOf(q.options);
  const entries = (list ?? []).filter((o) => o !== null && o !== undefined && String(o) !== "").map(String);
  if (entries.length > 0) return entries;
  return isTrueFalse(q) ? ["True", "False"] : [];
}

const kTypeLabels: Record<string, string> = {
  fill_blank: "Fill in the Blank",
  short_answer: "Short Answer",
  code: "Code Output",
  formula: "Formula",
};

export function typeLabel(q: QuizQuestion): string {
  if (questionOptions(q).length > 0) return isTrueFalse(q) ? "True / False" : "Multiple Choice";
  return kTypeLabels[q.type ?? ""] ?? "Question";
}

// Trimmed, lower case, without quotation marks at either end and without trailing . , ; : ! ?
export function normalizeAnswer(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/^["“”'`]+|["“”'`]+$/gu, "")
    .replace(/[.,;:!?]+$/u, "")
    .trim();
}

const kLetterKey = /^(?:option\s*)?\(?([a-d])\)?\.?$/i;

export function isChoiceCorrect(q: QuizQuestion, options: readonly string[], index: number): boolean {
  if (q.answerKey === null || q.answerKey === undefined) return false;
  const key = q.answerKey.trim();
  const normalKey = normalizeAnswer(key);
  if (index < options.length && normalizeAnswer(options[index]) === normalKey) return true;
  const letter = kLetterKey.exec(key);
  if (letter && letter[1].toLowerCase().charCodeAt(0) - 97 === index) return true;
  if (/^\d+$/.test(key) && Number(key) === index && !options.some((o) => normalizeAnswer(o) === normalKey)) return true;
  const numeric = q.correct_answer_index ?? q.correctAnswerIndex;
  return typeof numeric === "number" && numeric === index;
}

// An answer that is blank once normalised ("?", "...") is wrong: an empty text would be
// contained in every key.
export function isTypedCorrect(answerKey: string | null | undefined, typed: string): boolean {
  if (answerKey === null || answerKey === undefined) return false;
  const key = normalizeAnswer(answerKey);
  const answer = normalizeAnswer(typed);
  if (answer === "") return false;
  if (key === answer) return true;
  if (key.length >= 3 && (key.includes(answer) || answer.includes(key))) return true;
  if (!key.includes(";") && !key.includes(" or ")) return false;
  const pieces = key
    .split(/;|\bor\b/u)
    .map(normalizeAnswer)
    .filter((p) => p !== "");
  return pieces.some((p) => answer.includes(p) || p.includes(answer));
}

// The key an answer state is kept under: the question id, else its position as text.
export function answerKeyOf(q: QuizQuestion, position: number): string {
  return q.id === null || q.id === undefined ? String(position) : String(q.id);
}

export interface Score {
  answered: number;
  correct: number;
  percent: number;
  text: string;
}

// "N of T answered", and while something is answered "C/N Correct (P%)".
export function scoreLine(questions: readonly QuizQuestion[], states: Record<string, AnswerState | undefined>): Score {
  let answered = 0;
  let correct = 0;
  questions.forEach((q, i) => {
    const s = states[answerKeyOf(q, i)];
    if (!s?.submitted) return;
    answered++;
    if (s.correct) correct++;
  });
  const percent = answered === 0 ? 0 : Math.round((correct / answered) * 100);
  let text = `${answered} of ${questions.length} answered`;
  if (answered > 0) text += ` ${correct}/${answered} Correct (${percent}%)`;
  return { answered, correct, percent, text };
}

// The AI's source text: the transcript, else the plain note text.
export function generationSource(transcript: string, plainNotes: string): string {
  return transcript.trim() !== "" ? transcript : plainNotes;
}
