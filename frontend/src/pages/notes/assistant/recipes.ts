// The note assistant's one-click recipes (prompts built from the note's or folder's name) and
// the reading of an answer into lines to draw: "### "/"## " headings, "- " bullets, **bold**.
// The answer's text is never markup: every piece is drawn as text.

export interface Recipe {
  id: string;
  label: string;
  prompt: string;
}

const q = (name: string) => `"${name}"`;

export function folderRecipes(name: string): Recipe[] {
  return [
    {
      id: "summary",
      label: "Summarize folder",
      prompt: `Provide a comprehensive executive summary of all notes in the folder ${q(name)}. Format with clear headers: 1) Executive Overview, 2) Key Decisions & Highlights, 3) Important Context.`,
    },
    {
      id: "todos",
      label: "List recent todos",
      prompt: `Extract all pending action items, deliverables, and follow-ups across the notes in ${q(name)}. Format with markdown checkboxes \`- [ ]\`, explicit owners (@<Name>), and deadlines. Group them into Immediate Priorities, Follow-ups, and Open Deliverables.`,
    },
    {
      id: "insights",
      label: "Key Insights",
      prompt: `Identify and summarize the top 5 strategic insights, key learnings, and resolved questions from the notes in ${q(name)}.`,
    },
  ];
}

export function noteRecipes(name: string): Recipe[] {
  return [
    {
      id: "summary",
      label: "Summarize note",
      prompt: `Provide a comprehensive executive summary of this note: ${q(name)}.`,
    },
    {
      id: "todos",
      label: "Extract action items",
      prompt: [
        `Analyze ${q(name)} and extract every single concrete action item and commitment. Format output cleanly as:`,
        "## \u{1F4CB} Action Items & Deliverables",
        "For each item, format as a markdown checklist with exact transcript timestamp [MM:SS], owner, and due date:",
        "- [ ] [MM:SS] **<Imperative Task>** \u2014 @<Owner> (Due: <Deadline>)",
        '  > \u{1F4AC} Context: "<Brief verbatim quote or reference>"',
        "",
        "Group tasks by category:",
        "1. \u{1F680} Immediate Next Steps",
        "2. \u2709\uFE0F Follow-ups & Emails",
        "3. \u{1F4BB} Dev & Specs",
        "4. \u{1F4C5} Scheduling & Meetings",
      ].join("\n"),
    },
    {
      id: "email",
      label: "Write follow up email",
      prompt: `Draft a professional follow up email based on this note: ${q(name)}.`,
    },
  ];
}

export type Piece = { bold: boolean; text: string };
export type AnswerLine = { kind: "h3" | "h2" | "li" | "text"; pieces: Piece[] };

function pieces(text: string): Piece[] {
  const out: Piece[] = [];
  let last = 0;
  for (const m of text.matchAll(/\*\*(.+?)\*\*/gu)) {
    if (m.index > last) out.push({ bold: false, text: text.slice(last, m.index) });
    out.push({ bold: true, text: m[1] });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ bold: false, text: text.slice(last) });
  return out;
}

export function answerLines(answer: string): AnswerLine[] {
  return answer.split("\n").map((line) => {
    if (line.startsWith("### ")) return { kind: "h3", pieces: pieces(line.slice(4)) };
    if (line.startsWith("## ")) return { kind: "h2", pieces: pieces(line.slice(3)) };
    if (line.startsWith("- ")) return { kind: "li", pieces: pieces(line.slice(2)) };
    return { kind: "text", pieces: pieces(line) };
  });
}

export const kEmptyAnswer = "I've analyzed your notes.";

export function failureMessage(error: string): string {
  return `\u26A0\uFE0F Failed to reach AI assistant: ${error}. Please check your API key in Settings.`;
}
