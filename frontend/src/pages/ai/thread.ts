// The thread's messages and what the streamed events do to them. Pure: the thread component
// keeps the list and hands each batch of events here.
import { addReferences, type Reference } from "./markers";

export interface ThreadMessage {
  role: "user" | "model";
  content: string;
  references: Reference[];
  suggestions?: string[];
}

export interface ChunkPayload {
  chunk?: unknown;
  references?: Array<{ refType?: unknown; value?: unknown }>;
  conversationId?: unknown;
}

export interface FollowupsPayload {
  messageId?: unknown;
  suggestions?: unknown;
  conversationId?: unknown;
}

// An event belongs to the open conversation unless it names another one.
export function isForConversation(payload: unknown, id: string): boolean {
  if (!payload || typeof payload !== "object" || !("conversationId" in payload)) return true;
  return (payload as { conversationId?: unknown }).conversationId === id;
}

export function fromHistory(rows: unknown): ThreadMessage[] {
  if (!Array.isArray(rows)) return [];
  return rows.map((r) => {
    const row = (r ?? {}) as Record<string, unknown>;
    const role = row.role === "assistant" || row.role === "model" ? "model" : "user";
    const refs = Array.isArray(row.references) ? (row.references as Reference[]) : [];
    return { role, content: typeof row.content === "string" ? row.content : "", references: refs };
  });
}

// The answer grows by the chunk, or a new answer starts with it.
export function applyChunk(messages: ThreadMessage[], payload: ChunkPayload): ThreadMessage[] {
  const chunk = typeof payload.chunk === "string" ? payload.chunk : "";
  const incoming = Array.isArray(payload.references) ? payload.references : [];
  const last = messages.at(-1);
  if (last?.role === "model") {
    const next = { ...last, content: last.content + chunk, references: addReferences(last.references, incoming) };
    return [...messages.slice(0, -1), next];
  }
  return [...messages, { role: "model", content: chunk, references: addReferences([], incoming) }];
}

export function applyFollowups(messages: ThreadMessage[], payload: FollowupsPayload): ThreadMessage[] {
  const last = messages.at(-1);
  if (last?.role !== "model" || !Array.isArray(payload.suggestions)) return messages;
  const suggestions = payload.suggestions.filter((s): s is string => typeof s === "string");
  return [...messages.slice(0, -1), { ...last, suggestions }];
}

export const kSendTimeoutMs = 60_000;
export const kTimeoutText = "AI provider took too long to respond. Request timed out.";
