// The AI command center's store: the learning context that pages publish (what the user is
// looking at) and, beside it, the command center's own request state.
import { useEffect } from "react";
import { create } from "zustand";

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

interface CommandCenterState {
  context: LearningContext;
  setContext: (partial: Partial<LearningContext>) => void;
}

export const useCommandCenterStore = create<CommandCenterState>((set) => ({
  context: kStartContext,
  setContext: (partial) => set((s) => ({ context: { ...s.context, ...partial } })),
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
