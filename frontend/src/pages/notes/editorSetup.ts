// The note editor's document format: StarterKit (paragraphs, headings 1-3, quotes, code
// blocks, lists, rules, hard breaks, links, bold, italic, strike, underline, inline code,
// history, drop and gap cursors, the trailing paragraph, list keys), nested task lists and
// tables without column resizing. Anything else in loaded HTML is dropped or becomes a
// paragraph. Links are edited, not followed, and keep the link extension's check of their
// address (no "javascript:").
import type { Editor, Extensions, JSONContent } from "@tiptap/core";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import { Placeholder } from "@tiptap/extensions";
import StarterKit from "@tiptap/starter-kit";

export const kEditorPlaceholder = "Write custom notes, thoughts, or agenda items...";
export const kEmptyDocument = "<p></p>";

export function noteExtensions(): Extensions {
  return [
    StarterKit.configure({ heading: { levels: [1, 2, 3] }, link: { openOnClick: false } }),
    TaskList,
    TaskItem.configure({ nested: true }),
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
    Placeholder.configure({ placeholder: kEditorPlaceholder }),
  ];
}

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
