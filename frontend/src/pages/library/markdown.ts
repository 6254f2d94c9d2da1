// The Markdown file a selection export writes for one lecture, and its file name.
import type { Lecture } from "../../lib/api";
import { localDateTime } from "../../lib/dates";
import { minutesOf } from "./shown";

export interface LectureTexts {
  notes: string;
  summary: string;
  transcript: string;
}

export function lectureMarkdown(lecture: Lecture, { notes, summary, transcript }: LectureTexts): string {
  const tags = lecture.tags?.length ? lecture.tags.join(", ") : "None";
  return [
    `# ${lecture.title || "Untitled Meeting"}`,
    "",
    `- **Date**: ${localDateTime(lecture.createdAt) || lecture.createdAt}`,
    `- **Duration**: ${minutesOf(lecture.durationMs)} min`,
    `- **Subject / Course**: ${lecture.course || lecture.subject || "None"}`,
    `- **Teacher / Speaker**: ${lecture.teacher || "None"}`,
    `- **Tags**: ${tags}`,
    "",
    "---",
    "",
    "## Notes & Summary",
    notes || summary || "*(No summary or notes generated)*",
    "",
    "---",
    "",
    "## Transcript",
    transcript || "*(No transcript recorded)*",
    "",
  ].join("\n");
}

export function markdownFileName(title: string | null | undefined): string {
  const base = (title ?? "")
    .replace(/[^\p{L}\p{N}_\-\s]/gu, "")
    .trim()
    .replace(/\s+/g, "_")
    .toLowerCase();
  return `${base || "meeting"}_notes.md`;
}
