// Places in the notes workspace that the study panel, the note assistant and the two export
// dialogs fill: each receives what its feature needs and, until the feature is there, shows an
// empty frame (the panels and dialogs) or nothing (the assistant bar).
import type { Screenshot } from "../../lib/api";
import type { ShareActionItem } from "./noteText";
import type { WorkspaceItem } from "./items";

export function NoteAssistantBar(_: { contextName: string; placeholder: string }) {
  return null;
}

function EmptyFrame({ label }: { label: string }) {
  return <div className="h-full min-h-64 rounded-2xl border border-dashed border-border" data-testid={`${label}-frame`} aria-label={label} />;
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

export function ChatPanel(_: ChatPanelProps) {
  return <EmptyFrame label="chat" />;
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
