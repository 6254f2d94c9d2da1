// The search palette's rules: keyboard selection over the hits, where a hit opens, and the
// highlighted words of a snippet.

export interface SearchHit {
  entityType: string;
  entityId: string;
  title?: string | null;
  bodySnippet?: string | null;
  parentLectureId?: string | null;
}

export interface UniversalSearchResponse {
  resultsByType?: Record<string, SearchHit[]>;
  totalCounts?: Record<string, number>;
  bestOverall?: SearchHit[];
  nextCursor?: string | null;
}

// The next keyboard selection. Without an answer the last index counts as 0; with an answer
// that has no hits nothing changes.
export function navigateIndex(current: number, hitCount: number | null, direction: "up" | "down"): number {
  const last = hitCount === null ? 0 : hitCount - 1;
  if (last < 0) return current;
  if (direction === "down") return current >= last ? 0 : current + 1;
  return current <= 0 ? last : current - 1;
}

export type FeedbackCategoryName = "general" | "bug" | "suggestion";

export type Destination = { route: string } | { feedback: FeedbackCategoryName };

const kCommandRoutes: Record<string, string> = {
  cmd_settings: "/settings",
  cmd_theme: "/settings?tab=appearance",
  cmd_integrations: "/settings?tab=integrations",
  cmd_record: "/copilot",
  cmd_library: "/notes",
  cmd_notes: "/notes",
  cmd_tasks: "/tasks",
  cmd_ai: "/ai",
  cmd_trash: "/trash",
  cmd_gen_flashcards: "/ai",
  cmd_gen_quiz: "/ai",
};

const kFeedbackCommands: Record<string, FeedbackCategoryName> = {
  cmd_feedback: "general",
  cmd_bug: "bug",
  cmd_suggestion: "suggestion",
};

function withQuery(path: string, pairs: Array<[string, string]>): string {
  return `${path}?${pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&")}`;
}

// Where a hit opens (ids URI-encoded).
export function destinationOf(hit: SearchHit): Destination {
  const id = hit.entityId || "";
  const parent = hit.parentLectureId || "";
  const note = (noteId: string, extra: Array<[string, string]> = []) =>
    ({ route: noteId ? withQuery("/notes", [["noteId", noteId], ...extra]) : "/notes" }) as Destination;
  switch (hit.entityType) {
    case "command":
      if (kFeedbackCommands[id]) return { feedback: kFeedbackCommands[id] };
      return { route: kCommandRoutes[id] ?? "/notes" };
    case "folder":
    case "collection":
      return { route: withQuery("/notes", [["folderId", id]]) };
    case "task":
    case "action_item":
      return { route: withQuery("/tasks", hit.title ? [["taskId", id], ["q", hit.title]] : [["taskId", id]]) };
    case "conversation":
    case "message":
      return { route: "/ai" };
    case "note":
      return note(id || parent, [["tab", "notes"]]);
    case "lecture":
      return note(id);
    case "flashcard":
      return note(parent || id, [["tab", "study"], ["cardId", id]]);
    case "quiz":
      return note(parent || id, [["tab", "study"], ["quizId", id]]);
    case "transcript":
      return note(parent || id, [["tab", "transcript"]]);
    case "summary":
    case "artifact":
      return note(parent || id, [["tab", "summary"]]);
    default:
      return note(id || parent);
  }
}

// A snippet's pieces: plain text, and the words between "<b>" and "</b>" marked. Nothing of
// it is ever read as markup.
export function snippetParts(snippet: string): Array<{ text: string; marked: boolean }> {
  const parts: Array<{ text: string; marked: boolean }> = [];
  let rest = snippet;
  while (rest) {
    const open = rest.indexOf("<b>");
    if (open < 0) break;
    const close = rest.indexOf("</b>", open + 3);
    if (close < 0) break;
    if (open > 0) parts.push({ text: rest.slice(0, open), marked: false });
    parts.push({ text: rest.slice(open + 3, close), marked: true });
    rest = rest.slice(close + 4);
  }
  if (rest) parts.push({ text: rest, marked: false });
  return parts;
}

// The AI view's text for a semantic-search answer.
export function semanticAnswerText(answer: { answer?: string; lecture_id?: string | null; timestamp_ms?: number | null }): string {
  const text = answer?.answer ?? "";
  if (answer?.lecture_id)
    return `**Found match!**\n\n${text}\n\n[Open Lecture](#/lectures/${answer.lecture_id}?t=${answer.timestamp_ms ?? 0})`;
  return text;
}
