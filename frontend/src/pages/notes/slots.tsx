// Places in the notes workspace that the study panel, the note assistant and the two export
// dialogs fill: each receives what its feature needs from the list and the item view.
import { useMemo } from "react";
import type { Screenshot } from "../../lib/api";
import { NoteAssistant } from "./assistant/NoteAssistant";
import { folderRecipes, noteRecipes } from "./assistant/recipes";
import type { ShareActionItem } from "./noteText";
import type { WorkspaceItem } from "./items";

// The notes list's floating assistant, with the folder recipes for the list's place.
export function NoteAssistantBar({ contextName, placeholder }: { contextName: string; placeholder: string }) {
  const recipes = useMemo(() => folderRecipes(contextName), [contextName]);
  return <NoteAssistant form="floating" contextName={contextName} placeholder={placeholder} recipes={recipes} />;
}

export interface StudyPanelProps {
  item: WorkspaceItem;
  transcript: string;
  plainNotes: string;
  // New counts of the item's flashcards and quiz questions (the tab's dot and study material).
  onCounts: (flashcards: number, questions: number) => void;
}

export { StudyPanel } from "./study/StudyPanel";

export interface ChatPanelProps {
  item: WorkspaceItem;
  transcript: string;
  summary: string;
  plainNotes: string;
  // Puts text into the note editor at its cursor (line breaks as hard breaks) and shows Notes.
  onInsert: (text: string) => void;
}

// The item view's Chat panel: the note recipes, and answers can go into the note.
export function ChatPanel({ item, onInsert }: ChatPanelProps) {
  const name = item.title || "Untitled Note";
  const recipes = useMemo(() => noteRecipes(name), [name]);
  return <NoteAssistant form="tab" contextName={name} recipes={recipes} onInsert={onInsert} />;
}

export interface PdfExportInput {
  item: WorkspaceItem;
  folderName: string;
  summary: string;
  transcript: string;
  screenshots: Screenshot[];
}

export { NotePdfExportDialog as PdfExportDialog } from "./export/NotePdfExportDialog";

export interface ShareInput {
  itemId: string;
  title: string;
  summary: string;
  transcript: string;
  actionItems: ShareActionItem[];
  decisions: string[];
  questions: string[];
}

export { ShareExportDialog as ShareDialog } from "./export/ShareExportDialog";
