// A conversation's scope: the whole library, one folder or one lecture, as the program takes
// it ("library", {folder: id} or {lecture: id}) and stores it (as JSON text).
export type ChatScope = "library" | { folder: string } | { lecture: string };

export interface Conversation {
  id: string;
  title: string;
  scopeType: string;
  scopeRefJson: string;
  isFavorite: boolean;
}

// The scope a stored text names; empty, unreadable or unknown text counts as the library.
export function parseScope(scopeRefJson: string | null | undefined): ChatScope {
  if (!scopeRefJson) return "library";
  let value: unknown;
  try {
    value = JSON.parse(scopeRefJson);
  } catch {
    return "library";
  }
  if (value && typeof value === "object") {
    const v = value as Record<string, unknown>;
    if (typeof v.folder === "string") return { folder: v.folder };
    if (typeof v.lecture === "string") return { lecture: v.lecture };
  }
  return "library";
}

// "lecture" → "Lecture"; the scope type as the knowledge panel shows it.
export function capitalize(text: string): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

// The welcome screen's name: the display name, else the e-mail's local part, else "Scholar".
export function greetingName(user: { displayName?: string | null; email?: string | null } | null): string {
  const name = user?.displayName?.trim() || user?.email?.split("@")[0] || "Scholar";
  return capitalize(name);
}

// The sidebar's two groups after the filter and the search.
export function groupConversations(list: Conversation[], filter: "all" | "pinned", search: string) {
  const needle = search.toLowerCase();
  const shown = list.filter(
    (c) => (filter === "all" || c.isFavorite) && (c.title ?? "").toLowerCase().includes(needle),
  );
  return { pinned: shown.filter((c) => c.isFavorite), recent: shown.filter((c) => !c.isFavorite) };
}
