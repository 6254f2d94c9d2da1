// The AI command center's store: the learning context that pages publish (what the user is
// looking at) and, beside it, the command center's own request state.
import { useEffect } from "react";
import { create } from "zustand";
import { api } from "../lib/api";
import type { Unsubscribe } from "../lib/bridge/client";
import {
  contentBlock,
  contextPrompt,
  kRecoveryAnswer,
  localAnswer,
  noteText,
  studyDataBlock,
  type DueCard,
  type StudyData,
} from "../lib/commandCenter";
import { useLectureStore } from "./lectures";

export interface LearningContext {
  type: string;
  title?: string;
  subtitle?: string;
  course?: string;
  timestamp?: string;
  lectureId?: string;
  selectedText?: string;
  codeSnippet?: string;
  formulaSnippet?: string;
  diagramUrl?: string;
  noteId?: string;
}

export const kStartContext: LearningContext = { type: "home", title: "Dashboard", subtitle: "Learning Hub" };

export interface CommandHistoryEntry {
  id: string;
  query: string;
  contextType: string;
  response: string;
  timestamp: number;
}

export interface InlineSelection {
  text: string;
  x: number;
  y: number;
}

export const kHistoryLimit = 20;
// How long chunks are still collected after the send returned.
export const kCollectTailMs = 2000;

interface CommandCenterState {
  context: LearningContext;
  isDockVisible: boolean;
  isDockExpanded: boolean;
  isDrawerOpen: boolean;
  query: string;
  isAiStreaming: boolean;
  activeResponse: string;
  activeResponseTitle: string;
  activeActionName: string;
  history: CommandHistoryEntry[];
  inlineSelection: InlineSelection | null;
  setContext: (partial: Partial<LearningContext>) => void;
  setQuery: (query: string) => void;
  setDockVisible: (on: boolean) => void;
  setDockExpanded: (on: boolean) => void;
  toggleDockExpanded: () => void;
  setDrawerOpen: (on: boolean) => void;
  closeDrawer: () => void;
  setInlineSelection: (selection: InlineSelection | null) => void;
  clearHistory: () => void;
  submitQuery: (text?: string, actionName?: string) => Promise<void>;
}

const quietly = <T,>(p: Promise<T>): Promise<T | null> => p.catch(() => null);

async function studyData(): Promise<StudyData> {
  const [cards, summary] = await Promise.all([
    quietly(api.getDueFlashcards() as Promise<unknown>),
    quietly(api.getDashboardSummary() as Promise<unknown>),
  ]);
  return {
    cards: Array.isArray(cards) ? (cards as DueCard[]) : [],
    lectures: useLectureStore.getState().lectures,
    summary: summary && typeof summary === "object" ? (summary as StudyData["summary"]) : null,
  };
}

async function contextContent(context: LearningContext): Promise<string> {
  if (context.lectureId) {
    const [summary, transcript] = await Promise.all([
      quietly(api.getSummary(context.lectureId)),
      quietly(api.getTranscript(context.lectureId)),
    ]);
    if (typeof summary === "string" && summary) return contentBlock("Active Lecture Summary Context", summary);
    if (typeof transcript === "string" && transcript) return contentBlock("Active Lecture Transcript Context", transcript);
    return "";
  }
  if (context.noteId) {
    const notes = (await api.getWorkspaceNotes()) as Array<{ id: unknown; content?: string | null }>;
    const note = Array.isArray(notes) ? notes.find((n) => String(n.id) === context.noteId) : undefined;
    const text = note?.content ? noteText(note.content) : "";
    if (text) return contentBlock("Active Note Content", text);
  }
  return "";
}

export const useCommandCenterStore = create<CommandCenterState>((set, get) => ({
  context: kStartContext,
  isDockVisible: true,
  isDockExpanded: false,
  isDrawerOpen: false,
  query: "",
  isAiStreaming: false,
  activeResponse: "",
  activeResponseTitle: "",
  activeActionName: "",
  history: [],
  inlineSelection: null,
  setContext: (partial) => set((s) => ({ context: { ...s.context, ...partial } })),
  setQuery: (query) => set({ query }),
  setDockVisible: (isDockVisible) => set({ isDockVisible }),
  setDockExpanded: (isDockExpanded) => set({ isDockExpanded }),
  toggleDockExpanded: () => set((s) => ({ isDockExpanded: !s.isDockExpanded })),
  setDrawerOpen: (isDrawerOpen) => set({ isDrawerOpen }),
  closeDrawer: () => set({ isDrawerOpen: false }),
  setInlineSelection: (inlineSelection) => set({ inlineSelection }),
  clearHistory: () => set({ history: [] }),

  submitQuery: async (text, actionName = "Study Insight") => {
    const request = text || get().query;
    if (!request.trim() || get().isAiStreaming) return;
    const context = get().context;
    // Taken at once: a second request is refused until this one has its first text.
    set({ isAiStreaming: true });
    const offs: Array<Unsubscribe> = [];
    try {
      let prompt = contextPrompt(request, context);
      let data: StudyData = { cards: [], lectures: [], summary: null };
      try {
        data = await studyData();
        prompt += `\n\n${studyDataBlock(data)}`;
      } catch (e) {
        console.warn("Could not fetch application study data", e);
      }
      try {
        const content = await contextContent(context);
        if (content) prompt += `\n\n${content}`;
      } catch (e) {
        console.warn("Could not fetch the context's content", e);
      }

      set({
        isDockExpanded: true,
        isDrawerOpen: true,
        isAiStreaming: true,
        activeResponse: "",
        activeResponseTitle: context.title ? `${actionName} — ${context.title}` : actionName,
        activeActionName: actionName,
        query: "",
      });

      let collected = "";
      const take = (chunk: unknown) => {
        if (typeof chunk !== "string") return;
        collected += chunk;
        set({ activeResponse: collected, isAiStreaming: false });
      };
      // Subscribed before the send: chunks may arrive before its answer.
      offs.push(
        await api.onAiChatChunk((payload) => {
          // A chunk of an AI-workspace conversation belongs to that thread.
          if ((payload as { conversationId?: unknown } | null)?.conversationId) return;
          take(payload?.chunk);
        }),
        await api.onSearchSummaryChunk((payload) => take(payload?.chunk)),
      );
      try {
        await api.sendAiChat(prompt, [], context.lectureId || undefined);
      } catch (e) {
        console.warn("sendAiChat fallback to summarizeSearchResults", e);
        await api.summarizeSearchResults(prompt, []).catch(() => {});
      }
      await new Promise((resolve) => setTimeout(resolve, kCollectTailMs));
      for (const off of offs.splice(0)) await off().catch(() => {});

      const response = get().activeResponse || collected || localAnswer(request, actionName, context, data);
      const entry: CommandHistoryEntry = {
        id: String(Date.now()),
        query: request,
        contextType: context.type,
        response,
        timestamp: Date.now(),
      };
      set({ activeResponse: response, isAiStreaming: false, history: [entry, ...get().history.slice(0, kHistoryLimit - 1)] });
    } catch (e) {
      console.error("AI Command Center query failed", e);
      for (const off of offs.splice(0)) await off().catch(() => {});
      set({ isAiStreaming: false, activeResponse: kRecoveryAnswer });
    }
  },
}));

// Publishes a page's context whenever one of its fields changes.
export function useLearningContext(context: LearningContext): void {
  const { type, title, subtitle, course, timestamp, lectureId, selectedText, codeSnippet, formulaSnippet, diagramUrl, noteId } =
    context;
  useEffect(() => {
    useCommandCenterStore.getState().setContext({
      type, title, subtitle, course, timestamp, lectureId, selectedText, codeSnippet, formulaSnippet, diagramUrl, noteId,
    });
  }, [type, title, subtitle, course, timestamp, lectureId, selectedText, codeSnippet, formulaSnippet, diagramUrl, noteId]);
}
