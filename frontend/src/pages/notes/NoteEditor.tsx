// The Notes panel: the item's title, its date, folder and tag chips, and the rich-text editor
// with its formatting toolbar over selected text. Live notes from the browser extension are
// appended to the open item as unchecked tasks.
import type { Editor } from "@tiptap/core";
import { EditorContent, useEditor } from "@tiptap/react";
import { Bold, Calendar, Code, Folder as FolderSymbol, Italic, Plus, Strikethrough, X } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { api, type Folder } from "../../lib/api";
import { cn } from "../../lib/cn";
import { formatTime } from "../../lib/dates";
import { cacheWrite } from "./cache";
import { appendLiveNote } from "./editorOps";
import { noteExtensions } from "./editorSetup";
import { kFolderTagPrefix, type ItemPatch, type WorkspaceItem } from "./items";

export const kLiveNoteSettleMs = 50;
export const kToolbarDelayMs = 10;

export interface NoteEditorProps {
  item: WorkspaceItem;
  folders: Folder[];
  folderName: string;
  onUpdate: (patch: ItemPatch) => void;
  onPlainText: (text: string) => void;
  onEditor: (editor: Editor | null) => void;
  titleRef: RefObject<HTMLInputElement | null>;
}

const kChip =
  "inline-flex h-7 items-center gap-1.5 rounded-full border border-border bg-surface-raised px-3 text-xs text-muted-foreground hover:bg-surface-hover";

// The tag to add from the tag field: trimmed and lower-cased; null when blank or already there.
export function newTag(text: string, tags: readonly string[]): string | null {
  const tag = text.trim().toLowerCase();
  return tag && !tags.includes(tag) ? tag : null;
}

function TagField({ tags, onAdd }: { tags: string[]; onAdd: (tags: string[]) => void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const done = () => {
    const tag = newTag(text, tags);
    if (tag) onAdd([...tags, tag]);
    setText("");
    setOpen(false);
  };
  if (!open)
    return (
      <button className={kChip} onClick={() => setOpen(true)}>
        <Plus className="size-3" />
        Tag
      </button>
    );
  return (
    <input
      autoFocus
      aria-label="New tag"
      placeholder="tag..."
      className="h-7 w-28 rounded-full border border-border bg-transparent px-3 text-xs outline-none focus:border-[var(--accent)]"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={done}
      onKeyDown={(e) => {
        if (e.key === "Enter") done();
      }}
    />
  );
}

interface ToolbarState {
  left: number;
  top: number;
}

// Bold, italic, strike and code over a selection in the editor.
function FormattingToolbar({ editor }: { editor: Editor }) {
  const [at, setAt] = useState<ToolbarState | null>(null);
  const [, setTick] = useState(0);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const examine = () => {
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !selection.toString()) {
        setAt(null);
        return;
      }
      const anchor = selection.anchorNode;
      if (!anchor || !editor.view.dom.contains(anchor)) {
        setAt(null);
        return;
      }
      const box = selection.getRangeAt(0).getBoundingClientRect();
      if (box.width === 0) {
        setAt(null);
        return;
      }
      setAt({ left: box.left + box.width / 2, top: Math.max(10, box.top - 48) });
    };
    const onMouseUp = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(examine, kToolbarDelayMs);
    };
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      window.removeEventListener("mouseup", onMouseUp);
      if (timer) clearTimeout(timer);
    };
  }, [editor]);

  if (!at) return null;
  const buttons = [
    { title: "Bold", mark: "bold", icon: Bold, run: () => editor.chain().focus().toggleBold().run() },
    { title: "Italic", mark: "italic", icon: Italic, run: () => editor.chain().focus().toggleItalic().run() },
    { title: "Strikethrough", mark: "strike", icon: Strikethrough, run: () => editor.chain().focus().toggleStrike().run() },
    { title: "Code", mark: "code", icon: Code, run: () => editor.chain().focus().toggleCode().run() },
  ];
  return (
    <div
      role="toolbar"
      aria-label="Formatting"
      className="fixed z-[70] flex -translate-x-1/2 gap-0.5 rounded-lg border border-border bg-surface-raised p-1 shadow-lg"
      style={{ left: at.left, top: at.top }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {buttons.map(({ title, mark, icon: Icon, run }) => (
        <button
          key={mark}
          title={title}
          aria-label={title}
          aria-pressed={editor.isActive(mark)}
          className={cn("rounded-md p-1.5 hover:bg-surface-hover", editor.isActive(mark) && "bg-[var(--accent-dim)] text-[var(--accent)]")}
          onClick={() => {
            run();
            setTick((n) => n + 1);
          }}
        >
          <Icon className="size-3.5" />
        </button>
      ))}
    </div>
  );
}

export function NoteEditor({ item, folders, folderName, onUpdate, onPlainText, onEditor, titleRef }: NoteEditorProps) {
  const update = useRef(onUpdate);
  update.current = onUpdate;
  const plain = useRef(onPlainText);
  plain.current = onPlainText;

  const editor = useEditor({
    extensions: noteExtensions(),
    content: item.content || "",
    editorProps: {
      attributes: { class: "lumora-editor-content", spellcheck: "true", "aria-label": "Note" },
    },
    onUpdate: ({ editor: e }) => {
      plain.current(e.getText().trim());
      update.current({ content: e.getHTML() });
    },
  });

  useEffect(() => {
    onEditor(editor);
    return () => onEditor(null);
  }, [editor, onEditor]);

  // Live notes for this item (or for no item in particular).
  useEffect(() => {
    if (!editor) return;
    let off: (() => Promise<void>) | null = null;
    let gone = false;
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    api
      .onLiveNote((payload) => {
        const text = payload?.text;
        if (!text || (payload?.lectureId && payload.lectureId !== item.id) || editor.isDestroyed) return;
        appendLiveNote(editor, text);
        timers.push(
          setTimeout(() => {
            if (editor.isDestroyed) return;
            const html = editor.getHTML();
            update.current({ content: html });
            cacheWrite("draft", item.id, html, false);
          }, kLiveNoteSettleMs),
        );
      })
      .then((unsubscribe) => {
        if (gone) void unsubscribe();
        else off = unsubscribe;
      })
      .catch((e) => console.error("Live notes are not received:", e));
    return () => {
      gone = true;
      timers.forEach(clearTimeout);
      void off?.();
    };
  }, [editor, item.id]);

  const chipTags = item.tags.filter((t) => !t.startsWith(kFolderTagPrefix));
  const dateLabel = item.eventDate || formatTime(item.createdAt, { month: "short", day: "numeric" });

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4 px-6 py-8">
      <input
        ref={titleRef}
        aria-label="Title"
        placeholder="Untitled Note"
        className="w-full bg-transparent text-3xl font-bold outline-none placeholder:text-muted-foreground/50"
        value={item.title}
        onChange={(e) => onUpdate({ title: e.target.value })}
      />
      <div className="flex flex-wrap items-center gap-2" data-testid="chips">
        <DropdownMenu modal={false}>
          <DropdownMenuTrigger asChild>
            <button className={kChip} data-testid="date-chip">
              <Calendar className="size-3" />
              {dateLabel}
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            {["Today", "Yesterday", "Last Week"].map((choice) => (
              <DropdownMenuItem key={choice} onSelect={() => onUpdate({ eventDate: choice })}>
                {choice}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <DropdownMenu modal={false}>
          <DropdownMenuTrigger asChild>
            <button className={kChip} data-testid="folder-chip">
              <FolderSymbol className="size-3" />
              {folderName}
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start" className="max-h-56 overflow-y-auto">
            <DropdownMenuItem onSelect={() => onUpdate({ folderId: null })}>All Notes</DropdownMenuItem>
            {folders.map((f) => (
              <DropdownMenuItem key={f.id} onSelect={() => onUpdate({ folderId: f.id })}>
                {f.name}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        {chipTags.map((tag) => (
          <span key={tag} className={kChip} data-testid="tag-chip">
            {tag}
            <button
              aria-label={`Remove tag ${tag}`}
              className="rounded-full hover:text-foreground"
              onClick={() => onUpdate({ tags: item.tags.filter((t) => t !== tag) })}
            >
              <X className="size-3" />
            </button>
          </span>
        ))}
        <TagField tags={item.tags} onAdd={(tags) => onUpdate({ tags })} />
      </div>
      {editor && (
        <>
          <EditorContent editor={editor} />
          <FormattingToolbar editor={editor} />
        </>
      )}
    </div>
  );
}
