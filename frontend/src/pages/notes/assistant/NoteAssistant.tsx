// A small chat with the workspace assistant (`send_global_memory_chat`), as the item view's
// Chat panel ("tab": answers can go into the note) or as the notes list's floating bar with a
// pop-up panel. Recipes send prompts built from the note's or folder's name. The conversation
// lives in the component only: closing the pop-up keeps it, leaving the list ends it.
import { AnimatePresence, motion } from "framer-motion";
import { Bot, Check, Copy, FileInput, Loader2, Maximize2, Mic, Minimize2, Send, X } from "lucide-react";
import { Fragment, useEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "../../../components/ui/button";
import { api } from "../../../lib/api";
import { cn } from "../../../lib/cn";
import { errorText } from "../../../lib/errors";
import { kCopiedMs } from "../copied";
import { answerLines, failureMessage, kEmptyAnswer, type Piece, type Recipe } from "./recipes";

export interface ChatMessage {
  role: "user" | "ai";
  content: string;
}

export interface NoteAssistantProps {
  contextName: string;
  recipes: Recipe[];
  form: "tab" | "floating";
  placeholder?: string;
  onInsert?: (text: string) => void;
}

const kIntro = "Ask questions, generate meeting summaries, or extract action items directly into your notes.";
export const kPanelSpring = { type: "spring", damping: 28, stiffness: 350 } as const;

function Pieces({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <Fragment key={i}>{p.text}</Fragment>))}
    </>
  );
}

// An answer drawn line by line; its characters are always text.
export function AnswerText({ text }: { text: string }) {
  const lines = answerLines(text);
  return (
    <div className="text-sm leading-relaxed" data-testid="answer">
      {lines.map((line, i) => {
        const end = i < lines.length - 1 ? <br /> : null;
        if (line.kind === "h3")
          return (
            <h4 key={i} className="mt-2 font-semibold">
              <Pieces pieces={line.pieces} />
            </h4>
          );
        if (line.kind === "h2")
          return (
            <h3 key={i} className="mt-3 text-base font-semibold">
              <Pieces pieces={line.pieces} />
            </h3>
          );
        if (line.kind === "li")
          return (
            <div key={i} className="ml-2 flex gap-2" role="listitem">
              <span aria-hidden="true">{"\u2022"}</span>
              <span>
                <Pieces pieces={line.pieces} />
              </span>
            </div>
          );
        return (
          <Fragment key={i}>
            <Pieces pieces={line.pieces} />
            {end}
          </Fragment>
        );
      })}
    </div>
  );
}

export function NoteAssistant({ contextName, recipes, form, placeholder, onInsert }: NoteAssistantProps) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState("");
  const [sending, setSending] = useState(false);
  const [copiedAt, setCopiedAt] = useState<number | null>(null);
  const [open, setOpen] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const busy = useRef(false);
  const live = useRef(true);
  const end = useRef<HTMLDivElement>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const history = useRef<ChatMessage[]>([]);
  history.current = messages;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (copyTimer.current) clearTimeout(copyTimer.current);
    };
  }, []);

  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages.length, sending, open, expanded]);

  const send = async (text: string, typed: boolean) => {
    if (!text.trim() || busy.current) return;
    busy.current = true;
    setOpen(true);
    if (typed) setInput("");
    const earlier = history.current.map((m) => ({ role: m.role, content: m.content }));
    setMessages((list) => [...list, { role: "user", content: text }]);
    setSending(true);
    let reply: string;
    try {
      const answer = await api.sendGlobalMemoryChat(text, earlier);
      reply = typeof answer === "string" && answer !== "" ? answer : kEmptyAnswer;
    } catch (e) {
      reply = failureMessage(errorText(e));
    }
    busy.current = false;
    if (!live.current) return;
    setMessages((list) => [...list, { role: "ai", content: reply }]);
    setSending(false);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void send(input, true);
  };

  const copy = (text: string, index: number) => {
    navigator.clipboard
      .writeText(text)
      .then(() => {
        if (!live.current) return;
        setCopiedAt(index);
        if (copyTimer.current) clearTimeout(copyTimer.current);
        copyTimer.current = setTimeout(() => setCopiedAt(null), kCopiedMs);
      })
      .catch(() => {});
  };

  const chips = (
    <div className="flex flex-wrap gap-2">
      {recipes.map((r) => (
        <button
          key={r.id}
          type="button"
          className="rounded-full border border-border px-3 py-1 text-xs hover:bg-surface-hover"
          onClick={() => void send(r.prompt, false)}
        >
          {r.label}
        </button>
      ))}
    </div>
  );

  const list = (
    <div className="flex flex-col gap-4" data-testid="assistant-messages">
      {messages.map((m, i) =>
        m.role === "user" ? (
          <div key={i} className="ml-auto max-w-[85%] rounded-2xl bg-primary px-4 py-2 text-sm whitespace-pre-wrap text-primary-foreground" data-role="user">
            {m.content}
          </div>
        ) : (
          <div key={i} className="flex flex-col gap-1" data-role="ai">
            <div className="rounded-2xl bg-surface-raised px-4 py-3">
              <AnswerText text={m.content} />
            </div>
            <div className="flex gap-1">
              <Button size="sm" variant="ghost" onClick={() => copy(m.content, i)}>
                {copiedAt === i ? <Check /> : <Copy />}
                {copiedAt === i ? "Copied" : "Copy"}
              </Button>
              {onInsert && (
                <Button size="sm" variant="ghost" onClick={() => onInsert(m.content)}>
                  <FileInput /> Insert to Note
                </Button>
              )}
            </div>
          </div>
        ),
      )}
      {sending && (
        <div className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2 className="size-4 animate-spin" /> Synthesizing response...
        </div>
      )}
      <div ref={end} />
    </div>
  );

  const field = (hint: string) => (
    <form className="flex items-center gap-2 rounded-xl border border-border bg-surface p-1.5" onSubmit={submit}>
      <input className="min-w-0 flex-1 bg-transparent px-2 py-1.5 text-sm outline-none" placeholder={hint} aria-label={hint} value={input} onChange={(e) => setInput(e.target.value)} />
      <Button type="submit" size="icon-sm" aria-label="Send" disabled={sending || input.trim() === ""}>
        <Send />
      </Button>
    </form>
  );

  const empty = messages.length === 0 && !sending;

  if (form === "tab") {
    return (
      <div className="mx-auto flex h-full max-w-3xl flex-col gap-4" data-testid="chat-panel">
        <div className="min-h-0 flex-1 overflow-y-auto">
          {empty ? (
            <div className="flex flex-col items-center gap-2 py-16 text-center">
              <Bot className="size-10 text-primary" />
              <h3 className="text-lg font-semibold">Meeting AI Assistant</h3>
              <p className="max-w-md text-sm text-muted-foreground">{kIntro}</p>
            </div>
          ) : (
            list
          )}
        </div>
        {chips}
        {field("Ask AI anything about this note...")}
      </div>
    );
  }

  const hint = placeholder ?? "";
  return (
    <>
      {!open && (
        <form
          className="absolute bottom-10 left-1/2 z-30 flex w-[calc(100%-3rem)] max-w-2xl -translate-x-1/2 items-center gap-2 rounded-full border border-border bg-surface p-1.5 pl-4 shadow-lg"
          onSubmit={submit}
          data-testid="assistant-bar"
        >
          <input className="min-w-0 flex-1 bg-transparent text-sm outline-none" placeholder={hint} aria-label={hint} value={input} onChange={(e) => setInput(e.target.value)} />
          {input.trim() ? (
            <Button type="submit" size="icon-sm" className="rounded-full" aria-label="Send">
              <Send />
            </Button>
          ) : (
            <span className="flex size-8 items-center justify-center rounded-full bg-surface-raised text-muted-foreground" aria-hidden="true">
              <Mic className="size-4" />
            </span>
          )}
        </form>
      )}
      <AnimatePresence>
        {open && (
          <motion.div
            role="dialog"
            aria-label={contextName || "Note Assistant"}
            className={cn("fixed z-[70] flex flex-col overflow-hidden rounded-2xl border border-border bg-surface shadow-2xl", expanded ? "inset-6" : "right-6 bottom-6")}
            style={expanded ? undefined : { width: "min(440px, calc(100vw - 48px))", height: "min(580px, calc(100vh - 48px))" }}
            initial={{ opacity: 0, y: 20, scale: 0.96 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 20, scale: 0.96 }}
            transition={kPanelSpring}
            data-testid="assistant-panel"
          >
            <div className="flex items-center gap-2 border-b border-border px-4 py-3">
              <Bot className="size-4 text-primary" />
              <span className="min-w-0 flex-1 truncate text-sm font-semibold">{contextName || "Note Assistant"}</span>
              <Button size="icon-sm" variant="ghost" aria-label={expanded ? "Restore size" : "Expand window"} title={expanded ? "Restore size" : "Expand window"} onClick={() => setExpanded(!expanded)}>
                {expanded ? <Minimize2 /> : <Maximize2 />}
              </Button>
              <Button
                size="icon-sm"
                variant="ghost"
                aria-label="Close assistant"
                title="Close assistant"
                onClick={() => {
                  setOpen(false);
                  setExpanded(false);
                }}
              >
                <X />
              </Button>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto p-4">
              {empty ? (
                <div className="flex flex-col items-center gap-2 py-10 text-center">
                  <Bot className="size-10 text-primary" />
                  <h3 className="font-semibold">Ask about your notes</h3>
                  <p className="text-sm text-muted-foreground">{kIntro}</p>
                </div>
              ) : (
                list
              )}
            </div>
            <div className="flex flex-col gap-2 border-t border-border p-3">
              {chips}
              {field(hint)}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </>
  );
}
