// A transcript as the transcript panel and the exports read it: its cleaned lines, the search
// over them, the word count and length estimate, the polish request and the export's name.

// A leading speaker or time label directly followed by ":" ("[Speaker 2]: "): the shortest
// bracketed piece that ends in "]:", with the blanks after it.
const kLabel = /^\[.*?\]:\s*/;

export function transcriptLines(transcript: string): string[] {
  const out: string[] = [];
  for (const raw of transcript.split(/\r?\n/)) {
    const line = (raw.startsWith("[") ? raw.replace(kLabel, "") : raw).trim();
    if (line) out.push(line);
  }
  return out;
}

// Lines that contain the search text, compared in lower case; every line for a blank search.
export function matchingLines(lines: string[], search: string): string[] {
  if (!search) return lines;
  const wanted = search.toLowerCase();
  return lines.filter((line) => line.toLowerCase().includes(wanted));
}

export function wordCount(text: string): number {
  return text.split(/\s+/).filter((w) => w !== "").length;
}

export function estimatedMinutes(words: number): number {
  return Math.max(1, Math.round(words / 140));
}

export function transcriptHeaderLine(transcript: string): string {
  if (!transcript.trim()) return "No recording transcript attached";
  const words = wordCount(transcript);
  return `${words} words • ~${estimatedMinutes(words)} min duration`;
}

// What Copy and the text export hold: the lines, an empty line between each two.
export function transcriptText(transcript: string): string {
  return transcriptLines(transcript).join("\n\n");
}

// Every code point other than an ASCII letter or digit becomes "_".
export function transcriptFileName(title: string): string {
  return `${(title || "meeting").replace(/[^A-Za-z0-9]/gu, "_")}_transcript.txt`;
}

export function polishPrompt(transcript: string): string {
  return [
    "You are a professional multilingual audio transcript editor. Clean and polish the following verbatim transcript:",
    "1. Preserve original languages (Hindi, Telugu, Tamil, Spanish, French, German, Japanese, English, or mixed Hinglish/code-switching).",
    "2. Fix sentence boundaries, capitalize proper nouns, remove speech stutters, and format into clean dialogue.",
    "3. Keep the authentic verbatim meaning 100% accurate.",
    "",
    "Raw Transcript:",
    transcript,
    "",
    "Return only the polished transcript text:",
  ].join("\n");
}

// A screenshot's place in the recording: whole seconds after the item's start, never before it.
export function screenshotOffset(capturedAt: number, createdAt: number): number {
  return Math.max(0, Math.floor((capturedAt - createdAt) / 1000));
}

export function offsetLabel(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
