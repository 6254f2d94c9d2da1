import { describe, expect, it } from "vitest";
import {
  generationSource,
  isChoiceCorrect,
  isTypedCorrect,
  questionOptions,
  scoreLine,
  typeLabel,
  type AnswerState,
  type QuizQuestion,
} from "./answers";

const abcd = ["Paris", "Lyon", "Nice", "Lille"];

describe("choice check", () => {
  const cases: [string, Partial<QuizQuestion>, string[], number, boolean][] = [
    ["the option's own text", { answerKey: "Lyon" }, abcd, 1, true],
    ["the option's text with quotes and a full stop", { answerKey: ' "lyon." ' }, abcd, 1, true],
    ["curly quotes and trailing punctuation on the option", { answerKey: "Nice" }, ["a", "b", "“Nice?!”"], 2, true],
    ["another option's text", { answerKey: "Lyon" }, abcd, 0, false],
    ["letter B is the second option", { answerKey: "B" }, abcd, 1, true],
    ["letter b is not the first", { answerKey: "b" }, abcd, 0, false],
    ["option (c). is the third", { answerKey: "option (c)." }, abcd, 2, true],
    ["Option D without parentheses", { answerKey: "Option D" }, abcd, 3, true],
    ["(a) in parentheses", { answerKey: "(a)" }, abcd, 0, true],
    ["letter e is no letter key", { answerKey: "e" }, ["a", "b", "c", "d", "x"], 4, false],
    ["digit 1 is the second option", { answerKey: "1" }, abcd, 1, true],
    ["digit 1 when an option reads 1 picks that option", { answerKey: "1" }, ["0", "2", "1"], 1, false],
    ["... and the option reading 1 is right", { answerKey: "1" }, ["0", "2", "1"], 2, true],
    ["numeric index correct_answer_index", { answerKey: "zzz", correct_answer_index: 2 }, abcd, 2, true],
    ["numeric index correctAnswerIndex", { answerKey: "zzz", correctAnswerIndex: 3 }, abcd, 3, true],
    ["numeric index elsewhere", { answerKey: "zzz", correctAnswerIndex: 3 }, abcd, 2, false],
    ["no key, even with an index", { answerKey: null, correctAnswerIndex: 0 }, abcd, 0, false],
  ];
  it.each(cases)("%s", (_name, q, options, index, right) => {
    expect(isChoiceCorrect({ question: "?", ...q }, options, index)).toBe(right);
  });
});

describe("typed check", () => {
  const cases: [string, string | null, string, boolean][] = [
    ["equal after normalising", "Mitochondria", "  mitochondria. ", true],
    ["the answer inside a longer key", "the mitochondria", "mitochondria", true],
    ["the key inside a longer answer", "ATP", "it makes atp", true],
    ["no containment under three characters", "ab", "abc", false],
    ["a two-character key equal", "ab", "AB", true],
    ["a piece after ;", "Paris; Lyon", "lyon", true],
    ["a piece after or", "red or blue", "Blue!", true],
    ["no piece matches", "Paris; Lyon", "Nice", false],
    ["a blank answer", "Paris", "   ", false],
    ["an answer that is only punctuation", "Paris", "?!", false],
    ["no key", null, "Paris", false],
  ];
  it.each(cases)("%s", (_name, key, typed, right) => {
    expect(isTypedCorrect(key, typed)).toBe(right);
  });
});

describe("options and labels", () => {
  const cases: [string, Partial<QuizQuestion>, string[], string][] = [
    ["a JSON text of a list, empties dropped", { options: '["A","","B"]', type: "mcq", answerKey: "A" }, ["A", "B"], "Multiple Choice"],
    ["a list", { options: ["x", "y"], type: "mcq" }, ["x", "y"], "Multiple Choice"],
    ["the text null", { options: "null", type: "short_answer" }, [], "Short Answer"],
    ["other text", { options: "A, B", type: "fill_blank" }, [], "Fill in the Blank"],
    ["type true_false without options", { options: null, type: "true_false" }, ["True", "False"], "True / False"],
    ["key FALSE without options", { type: "mcq", answerKey: "FALSE" }, ["True", "False"], "True / False"],
    ["code", { type: "code" }, [], "Code Output"],
    ["formula", { type: "formula" }, [], "Formula"],
    ["an unknown type", { type: "essay" }, [], "Question"],
  ];
  it.each(cases)("%s", (_name, q, options, label) => {
    const question = { question: "?", ...q };
    expect(questionOptions(question)).toEqual(options);
    expect(typeLabel(question)).toBe(label);
  });
});

describe("score line", () => {
  const qs: QuizQuestion[] = [{ id: "q1", question: "a" }, { id: 7, question: "b" }, { question: "c" }];
  const sub = (correct: boolean): AnswerState => ({ submitted: true, correct, revealed: false });
  const cases: [string, Record<string, AnswerState>, string, number][] = [
    ["nothing answered", {}, "0 of 3 answered", 0],
    ["revealed only does not count", { q1: { submitted: false, correct: false, revealed: true } }, "0 of 3 answered", 0],
    ["two of three, ids and a position", { "7": sub(true), "2": sub(false) }, "2 of 3 answered 1/2 Correct (50%)", 50],
    ["rounded percentage", { q1: sub(true), "7": sub(true), "2": sub(false) }, "3 of 3 answered 2/3 Correct (67%)", 67],
  ];
  it.each(cases)("%s", (_name, states, text, percent) => {
    const score = scoreLine(qs, states);
    expect(score.text).toBe(text);
    expect(score.percent).toBe(percent);
  });
});

it("generation source is the transcript, else the notes", () => {
  expect(generationSource("  ", "notes")).toBe("notes");
  expect(generationSource("said", "notes")).toBe("said");
});
