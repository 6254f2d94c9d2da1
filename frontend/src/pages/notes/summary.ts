// Summaries: the generation's texts, and which of the two forms a summary text takes (the
// structured lecture intelligence record, or Markdown).
export const kSummaryInstruction = [
  "You are an executive meeting assistant and expert multilingual translator. Analyze the following meeting content/transcript (which may be in English, Hindi, Telugu, Tamil, Spanish, French, German, Japanese, or mixed code-switching like Hinglish).",
  "If screenshots/slides are provided, incorporate their visual information into your summary.",
].join("\n");

export function summaryRequest(title: string, source: string): string {
  return [
    `Meeting Title: "${title || "Untitled Meeting"}"`,
    "Meeting Text:",
    source,
    "",
    "Instructions:",
    "- If the text is in another language or mixed (e.g. Hindi, Telugu, Spanish), understand the full context accurately.",
    "- Provide a structured, polished executive summary with clear English headings and rich bilingual context where applicable.",
    "- If visual slides/screenshots are provided, explicitly mention key diagrams or data shown in them.",
    "",
    "Structure your response with:",
    "## ✨ Executive Overview",
    "(A concise, high-impact 2-3 paragraph synthesis of core themes, discussions, and outcomes)",
    "",
    "## 🎯 Key Takeaways & Discussion Highlights",
    "(Bulleted actionable insights, core discussion topics, and important context)",
    "",
    "## 📋 Action Items & Deliverables",
    "(Specific checkboxes or tasks. You MUST include the exact transcript timestamp [MM:SS] when each task was committed or discussed, in format:",
    "- [ ] [MM:SS] **<Task>** — @<Owner> (Due: <Deadline>))",
    "",
    "## 💡 Strategic Decisions & Next Steps",
    "(Decisions finalized and agreed milestones)",
  ].join("\n");
}

// A workspace note asks the general chat: the instruction, two line breaks, the request.
export function noteSummaryPrompt(title: string, source: string): string {
  return `${kSummaryInstruction}\n\n${summaryRequest(title, source)}`;
}

export interface DiscussionPoint {
  topic?: unknown;
  timestamp?: unknown;
  details?: unknown;
}

export interface StructuredSummary {
  executive_summary?: unknown;
  key_takeaways?: unknown;
  discussion_points?: unknown;
  crm_metadata?: unknown;
}

const kKeys = ["executive_summary", "key_takeaways", "discussion_points", "crm_metadata"] as const;

// The structured form when the text is a JSON object with at least one of the four keys set
// to something other than null, false, zero or the empty text (an empty list counts);
// anything else, `{}` and plain text included, is Markdown.
export function structuredSummary(text: string): StructuredSummary | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return kKeys.some((k) => Boolean(record[k])) ? (record as StructuredSummary) : null;
}
