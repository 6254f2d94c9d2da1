// The command center's texts: the prompt that carries the learning context and the user's
// study data, the answer built locally when the AI gives none, and the recovery text.
import type { LearningContext } from "../stores/commandCenter";

export interface DueCard {
  question?: string;
  front?: string;
  answer?: string;
  back?: string;
}

export interface LectureLike {
  title?: string | null;
  course?: string | null;
  courseLabel?: string | null;
}

export interface StudyData {
  cards: DueCard[];
  lectures: LectureLike[];
  summary: { totalLectures?: number; todayActivityCount?: number } | null;
}

export const kContextCut = 1500;

const q = (text: string | undefined) => `"${text ?? ""}"`;

// The request text followed by what the user is looking at.
export function contextPrompt(request: string, context: LearningContext): string {
  let prompt = request;
  if (context.title) {
    prompt += `\n\n[Context: ${context.type.toUpperCase()} - ${context.title}`;
    if (context.course) prompt += ` (${context.course})`;
    if (context.timestamp) prompt += ` at ${context.timestamp}`;
    prompt += "]";
  }
  if (context.selectedText) prompt += `\n[Selected Text: ${q(context.selectedText)}]`;
  if (context.codeSnippet) prompt += `\n[Code Snippet:\n\`\`\`\n${context.codeSnippet}\n\`\`\`]`;
  if (context.formulaSnippet) prompt += `\n[Formula: ${context.formulaSnippet}]`;
  return prompt;
}

// The study-data block appended after a blank line.
export function studyDataBlock({ cards, lectures, summary }: StudyData): string {
  const lines = ["[Active Application Study Data (DO NOT ask user to copy-paste):"];
  if (cards.length > 0) {
    lines.push(`- Due Review Flashcards (${cards.length} cards total):`);
    cards.slice(0, 8).forEach((card, i) => {
      lines.push(`  ${i + 1}. Q: ${q(card.question ?? card.front)} | A: ${q(card.answer ?? card.back)}`);
    });
  } else {
    lines.push("- Due Review Flashcards: 0 cards due right now.");
  }
  if (lectures.length > 0) {
    lines.push(`- Saved Lectures (${lectures.length} total):`);
    lectures.slice(0, 8).forEach((lecture, i) => {
      lines.push(`  ${i + 1}. ${q(lecture.title || "Untitled")} (${lecture.course || lecture.courseLabel || "General"})`);
    });
  }
  if (summary)
    lines.push(`- Total Lectures: ${summary.totalLectures ?? lectures.length}, Today Activity: ${summary.todayActivityCount ?? 0}`);
  lines.push(
    "]",
    "[System Instruction: You have direct access to the user's dashboard and review items above. Answer their request directly using this data without asking them to share or paste anything.]",
  );
  return lines.join("\n");
}

// "[Active … Context:" with the first 1,500 characters of the content.
export function contentBlock(label: string, content: string): string {
  return `[${label}:\n${content.slice(0, kContextCut)}\n]`;
}

// A note's text without its markup (as text, never parsed into the page).
export function noteText(html: string): string {
  if (typeof DOMParser !== "undefined") return new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
  return html.replace(/<[^>]*>/g, "");
}

// The answer shown when the AI sent no text.
export function localAnswer(request: string, actionName: string, context: LearningContext, data: StudyData): string {
  const wantsDue = /due|revision/.test(request.toLowerCase()) || actionName.toLowerCase().includes("due");
  if (wantsDue && data.cards.length > 0) {
    const cards = data.cards
      .slice(0, 5)
      .map((c, i) => `**${i + 1}. Question:** ${c.question ?? c.front ?? ""}\n   - *Answer*: ${c.answer ?? c.back ?? ""}`);
    return [
      `### 🎯 Today's Revision Queue (${data.cards.length} Due Cards)`,
      "",
      "Here are the top flashcards due for your spaced-repetition review today:",
      "",
      cards.join("\n\n"),
      "",
      "---",
      "*Recommendation: Review these cards first to maintain your study streak!*",
    ].join("\n");
  }
  if (wantsDue)
    return [
      "### 🎯 Today's Revision Queue",
      "",
      "All your flashcards are currently up to date! 🎉",
      "",
      "**Recommended Focus:**",
      `- Explore your recent lectures (${data.lectures.length} saved).`,
      "- Generate new flashcards from your latest notes or lecture transcripts.",
    ].join("\n");
  return [
    `### 📚 Study Guide: ${actionName}`,
    "",
    `**Active Context:** ${context.title || "General Workspace"}`,
    "",
    `1. **Overview**: ${request}`,
    `2. **Current Materials**: Grounded in your saved lectures (${data.lectures.length} total) and active workspace content.`,
    '3. **Suggested Action**: Review highlighted keyframes or click "Convert to Cards" to practice.',
  ].join("\n");
}

export const kRecoveryAnswer = [
  "### ⚠️ Learning Companion Response",
  "",
  "We couldn't reach the AI backend for this query. ",
  "",
  "**Quick Recovery Check:**",
  "- Ensure desktop backend service is connected.",
  "- Retry query using the input bar below.",
].join("\n");

// The selection toolbar's place: centred over the selection, kept inside the window.
export function toolbarPosition(rect: { left: number; width: number; top: number }, windowWidth: number) {
  const centre = rect.left + rect.width / 2;
  return {
    x: Math.min(Math.max(centre - 120, 10), windowWidth - 300),
    y: Math.max(rect.top - 48, 10),
  };
}
