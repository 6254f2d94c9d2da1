// A note's HTML as plain text: for the view's shared texts, "Copy Markdown", and the share
// dialog's inputs (its summary text and action items).
export function stripTags(html: string): string {
  return html.replace(/<[^>]*>/g, "");
}

export function plainNoteText(html: string): string {
  return stripTags(html).trim();
}

// "# title", an empty line, then the content: paragraphs end in a line break, other tags go.
export function noteMarkdown(title: string, content: string): string {
  const body = content.replace(/<p>/g, "").replace(/<\/p>/g, "\n").replace(/<[^>]*>/g, "");
  return `# ${title || "Untitled Note"}\n\n${body}`;
}

// The summary the share dialog gets: the summary, else the content's first 1,000 characters
// with its tags replaced by spaces.
export function shareSummary(summary: string, content: string): string {
  return summary || content.replace(/<[^>]*>/g, " ").slice(0, 1000);
}

export interface ShareActionItem {
  task: string;
}

const kMarker = /^(?:- |\* )?\[ \]\s*/;

// Every line of the content (tags as line breaks) and the summary that, trimmed, starts with
// "[ ]", "- [ ]" or "* [ ]" is a task: the line without the marker and the blanks after it.
export function shareActionItems(content: string, summary: string): ShareActionItem[] {
  const text = `${content.replace(/<[^>]*>/g, "\n")}\n${summary}`;
  const items: ShareActionItem[] = [];
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (kMarker.test(trimmed)) items.push({ task: trimmed.replace(kMarker, "") });
  }
  return items;
}
