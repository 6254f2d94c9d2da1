// The note editor's document format: StarterKit (paragraphs, headings 1-3, quotes, code
// blocks, lists, rules, hard breaks, links, bold, italic, strike, underline, inline code,
// history, drop and gap cursors, the trailing paragraph, list keys), nested task lists and
// tables without column resizing. Anything else in loaded HTML is dropped or becomes a
// paragraph. Links are edited, not followed, and keep the link extension's check of their
// address (no "javascript:").
import type { Extensions } from "@tiptap/core";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import { Placeholder } from "@tiptap/extensions";
import StarterKit from "@tiptap/starter-kit";

export const kEditorPlaceholder = "Write custom notes, thoughts, or agenda items...";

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
