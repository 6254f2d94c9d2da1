// Exports lectures as Markdown files, one download per lecture in the given order. A text
// that cannot be read counts as empty.
import { api, type Lecture } from "../../lib/api";
import { lectureMarkdown, markdownFileName } from "./markdown";

export const kPauseBetweenFilesMs = 200;

async function textOf(read: Promise<string | null>): Promise<string> {
  try {
    const text = await read;
    return typeof text === "string" ? text : "";
  } catch {
    return "";
  }
}

function download(name: string, content: string) {
  const url = URL.createObjectURL(new Blob([content], { type: "text/markdown;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

export async function exportLecturesAsMarkdown(lectures: Lecture[]): Promise<void> {
  for (const [i, lecture] of lectures.entries()) {
    if (i > 0) await new Promise((r) => setTimeout(r, kPauseBetweenFilesMs));
    const [notes, summary, transcript] = await Promise.all([
      textOf(api.getNotes(lecture.id)),
      textOf(api.getSummary(lecture.id)),
      textOf(api.getTranscript(lecture.id)),
    ]);
    download(markdownFileName(lecture.title), lectureMarkdown(lecture, { notes, summary, transcript }));
  }
}
