// Which panel of the item view shows: from the address (`tab`, `cardId`, `quizId`), whether the
// item has study material, and what showed before.
export type Panel = "summary" | "notes" | "transcript" | "study" | "chat";

export const kPanels: readonly Panel[] = ["summary", "notes", "transcript", "study", "chat"];

export interface PanelQuery {
  tab: string | null;
  cardId: string | null;
  quizId: string | null;
}

export interface Material {
  transcript: string;
  plainNotes: string;
  flashcards: number;
  questions: number;
}

export function hasStudyMaterial(m: Material): boolean {
  return m.transcript.trim() !== "" || m.plainNotes.trim() !== "" || m.flashcards > 0 || m.questions > 0;
}

export function homePanel(isMeeting: boolean): Panel {
  return isMeeting ? "summary" : "notes";
}

function asksForStudy({ tab, cardId, quizId }: PanelQuery): boolean {
  return tab === "study" || tab === "flashcards" || tab === "quiz" || cardId !== null || quizId !== null;
}

// At open (`current` null) and whenever the address changes; a query without a panel keeps
// the current one.
export function choosePanel(
  query: PanelQuery,
  material: boolean,
  isMeeting: boolean,
  current: Panel | null,
): Panel {
  const { tab } = query;
  let panel: Panel;
  if (material && asksForStudy(query)) panel = "study";
  else if (tab === "transcript" || tab === "notes" || tab === "chat" || tab === "summary") panel = tab;
  else panel = current ?? homePanel(isMeeting);
  if (panel === "study" && !material) panel = homePanel(isMeeting);
  return panel;
}

// When the item gains or loses study material: the address's study request now holds, or
// Study gives way to the item's home panel.
export function panelForMaterial(query: PanelQuery, material: boolean, isMeeting: boolean, current: Panel): Panel {
  if (material && asksForStudy(query)) return "study";
  if (!material && current === "study") return homePanel(isMeeting);
  return current;
}
