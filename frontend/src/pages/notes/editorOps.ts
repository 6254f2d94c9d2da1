// What the view and the panels do to the note editor: its emptiness, text inserted at the
// cursor, and live notes appended. Types only from the editor library, so the view's own code
// does not carry the editor (loaded with the Notes panel).
import type { Editor, JSONContent } from "@tiptap/core";

export const kEmptyDocument = "<p></p>";

export function isEditorEmpty(editor: Editor): boolean {
  return editor.getText().trim() === "" || editor.getHTML() === kEmptyDocument;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// Text from another panel at the cursor: its line breaks become hard line breaks.
export function insertText(editor: Editor, text: string): void {
  editor.chain().focus().insertContent(escapeHtml(text).replace(/\r?\n/g, "<br>")).run();
}

// A live note: one unchecked task at the end of the document, its text kept as text.
export function liveNoteContent(text: string): JSONContent {
  return {
    type: "taskList",
    content: [{ type: "taskItem", attrs: { checked: false }, content: [{ type: "paragraph", content: [{ type: "text", text }] }] }],
  };
}

export function appendLiveNote(editor: Editor, text: string): void {
  editor.chain().focus("end").insertContent(liveNoteContent(text)).run();
}
