// The toolbar over text selected in an AI-selectable area (the summary and transcript panels):
// it turns the selection into a command-center request, or copies it.
import { BookOpen, Check, Copy, HelpCircle, Layers, Lightbulb, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toolbarPosition } from "../../lib/commandCenter";
import { useCommandCenterStore } from "../../stores/commandCenter";

export const kSelectionDelayMs = 50;
export const kCopiedMarkMs = 1200;

const kActions: Array<{ label: string; title: string; lead: string; action: string; Icon: typeof BookOpen }> = [
  { label: "Explain", title: "Explain Selected Text", lead: "Explain this concept clearly:", action: "Explain Selection", Icon: Lightbulb },
  { label: "Simplify", title: "Simplify Text", lead: "Simplify and rewrite this snippet:", action: "Simplify Selection", Icon: BookOpen },
  { label: "Flashcard", title: "Create Flashcards", lead: "Generate 3 practice flashcards from:", action: "Create Flashcards", Icon: Layers },
  { label: "Quiz Me", title: "Generate Quiz Question", lead: "Quiz me on this concept:", action: "Quiz Me", Icon: HelpCircle },
];

function isEditable(target: Element | null): boolean {
  if (!target) return false;
  return !!target.closest("input, textarea, [contenteditable=''], [contenteditable='true']");
}

export function SelectionToolbar() {
  const selection = useCommandCenterStore((s) => s.inlineSelection);
  const setInlineSelection = useCommandCenterStore((s) => s.setInlineSelection);
  const toolbar = useRef<HTMLDivElement>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let pending: ReturnType<typeof setTimeout> | null = null;
    const onUp = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target && toolbar.current?.contains(target)) return;
      if (isEditable(target)) return;
      if (!target?.closest(".ai-selectable")) {
        useCommandCenterStore.getState().setInlineSelection(null);
        return;
      }
      if (pending) clearTimeout(pending);
      pending = setTimeout(() => {
        pending = null;
        const sel = window.getSelection();
        const text = sel && !sel.isCollapsed ? sel.toString() : "";
        if (!sel || sel.rangeCount === 0 || text.trim().length < 3) {
          useCommandCenterStore.getState().setInlineSelection(null);
          return;
        }
        const rect = sel.getRangeAt(0).getBoundingClientRect();
        useCommandCenterStore.getState().setInlineSelection({ text, ...toolbarPosition(rect, window.innerWidth) });
      }, kSelectionDelayMs);
    };
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mouseup", onUp);
      if (pending) clearTimeout(pending);
    };
  }, []);

  if (!selection) return null;

  const run = (lead: string, action: string) => {
    void useCommandCenterStore.getState().submitQuery(`${lead} "${selection.text}"`, action);
    setInlineSelection(null);
    window.getSelection()?.removeAllRanges();
  };

  return (
    <div
      ref={toolbar}
      role="toolbar"
      aria-label="Selection actions"
      className="inline-ai-toolbar card fixed z-[85] flex items-center gap-1 px-1.5 py-1 text-xs shadow-lg"
      style={{ left: selection.x, top: selection.y }}
    >
      {kActions.map(({ label, title, lead, action, Icon }) => (
        <button key={label} className="btn btn-ghost gap-1 px-2 py-1 text-xs" title={title} onClick={() => run(lead, action)}>
          <Icon className="size-3.5" /> {label}
        </button>
      ))}
      <button
        className="btn btn-ghost px-2 py-1"
        title="Copy Text"
        aria-label="Copy Text"
        onClick={() => {
          void navigator.clipboard
            .writeText(selection.text)
            .then(() => {
              setCopied(true);
              setTimeout(() => {
                setCopied(false);
                useCommandCenterStore.getState().setInlineSelection(null);
              }, kCopiedMarkMs);
            })
            .catch((e) => console.error("Copying the selection failed:", e));
        }}
      >
        {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
      </button>
      <button className="btn btn-ghost px-2 py-1 text-xs" onClick={() => setInlineSelection(null)}>
        <X className="size-3.5" /> Dismiss
      </button>
    </div>
  );
}
