// The open conversation: its history, the streamed answer, citation chips, follow-up
// suggestions and the input bar. The chat events are listened to while the thread is shown;
// an event naming another conversation is left alone. Streamed chunks are applied at most once
// per animation frame, and only the message being streamed draws again (of it, only the
// Markdown block that grew).
import { BookOpen, Camera, FileText, Library, Loader2, Send, Sparkles, StickyNote } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { AnswerMarkdown, warmAnswerMarkdown } from "../../components/markdown/AnswerMarkdown";
import { api } from "../../lib/api";
import { errorText } from "../../lib/errors";
import { findReference, splitMarkers, type Reference } from "./markers";
import type { Conversation } from "./scope";
import {
  applyChunk,
  applyFollowups,
  fromHistory,
  isForConversation,
  kSendTimeoutMs,
  kTimeoutText,
  type ChunkPayload,
  type FollowupsPayload,
  type ThreadMessage,
} from "./thread";
import { PromptLibrary } from "./PromptLibrary";

const kStarters = ["Summarize this", "List key concepts", "Create a quiz", "Explain deeply"];

function chipIcon(refType: string) {
  const t = refType.toLowerCase();
  if (t.includes("transcript")) return FileText;
  if (t.includes("screenshot")) return Camera;
  if (t.includes("note")) return StickyNote;
  return BookOpen;
}

// Text between chips that is one plain line (no block such as a heading, list, table, quote
// or code) stays on the chips' line.
function flowsInline(text: string): boolean {
  const t = text.trim();
  return t !== "" && !t.includes("\n") && !/^(#{1,6}\s|>|\||```|[-*+]\s|\d+\.\s|\$\$)/.test(t);
}

function Wave() {
  return (
    <span className="inline-flex items-end gap-0.5" aria-hidden>
      {[0, 1, 2].map((i) => (
        <span key={i} className="h-3 w-1 animate-pulse rounded bg-[var(--accent)]" style={{ animationDelay: `${i * 150}ms` }} />
      ))}
    </span>
  );
}

const MessageView = memo(function MessageView({
  message,
  onReference,
}: {
  message: ThreadMessage;
  onReference: (r: Reference) => void;
}) {
  if (message.role === "user")
    return (
      <div className="flex justify-end" data-role="user">
        <div className="max-w-[80%] rounded-2xl rounded-br-sm bg-[var(--accent)] px-4 py-2 text-sm whitespace-pre-wrap text-black">
          {message.content}
        </div>
      </div>
    );
  return (
    <div className="flex flex-col gap-1" data-role="model">
      <span className="text-xs font-semibold tracking-wider text-[var(--accent)]">LUMORA AI</span>
      <div className="text-sm">
        {splitMarkers(message.content).map((piece, i) => {
          if (piece.kind === "text") return <AnswerMarkdown key={i} content={piece.text} inline={flowsInline(piece.text)} />;
          const ref = findReference(message.references, piece.key);
          const Icon = chipIcon(piece.refType);
          return (
            <button
              key={i}
              type="button"
              disabled={!ref}
              title={ref ? "View source" : "Source not found"}
              data-citation={piece.refType}
              className="mx-0.5 my-1 inline-flex items-center gap-1 rounded-full border border-[var(--border)] px-2 py-0.5 text-xs hover:bg-white/10 disabled:opacity-40"
              onClick={() => ref && onReference(ref)}
            >
              <Icon className="h-3 w-3" />
              {piece.refType}
            </button>
          );
        })}
      </div>
    </div>
  );
});

export function ConversationThread({
  conversation,
  onReference,
  pendingPrompt,
  onPendingSent,
}: {
  conversation: Conversation;
  onReference: (r: Reference) => void;
  pendingPrompt: string | null;
  onPendingSent: () => void;
}) {
  const [messages, setMessages] = useState<ThreadMessage[]>([]);
  const [input, setInput] = useState("");
  const [loading, setLoading] = useState(true);
  // The conversation whose answer is awaited; the others show as not sending.
  const [sendingFor, setSendingFor] = useState<string | null>(null);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const openId = useRef(conversation.id);
  openId.current = conversation.id;
  const sending = sendingFor === conversation.id;
  const scroller = useRef<HTMLDivElement>(null);
  const textarea = useRef<HTMLTextAreaElement>(null);

  // Streamed events are applied at most once per animation frame: the first one after a quiet
  // frame at once, those that arrive after it together in the next frame, before its paint.
  const queue = useRef<Array<{ kind: "chunk"; p: ChunkPayload } | { kind: "followups"; p: FollowupsPayload }>>([]);
  const frame = useRef<number | null>(null);

  const apply = useCallback(() => {
    const batch = queue.current;
    queue.current = [];
    if (batch.length === 0) return false;
    flushSync(() => {
      setMessages((list) => {
        let next = list;
        for (const e of batch) next = e.kind === "chunk" ? applyChunk(next, e.p) : applyFollowups(next, e.p);
        return next;
      });
      if (batch.some((e) => e.kind === "chunk")) setSendingFor((s) => (s === openId.current ? null : s));
    });
    return true;
  }, []);

  // The answer renderer's first run happens before the first answer.
  useEffect(warmAnswerMarkdown, []);

  useEffect(() => {
    const onFrame = () => {
      // A frame that applied something is followed by another before events go through at once.
      frame.current = apply() ? requestAnimationFrame(onFrame) : null;
    };
    const enqueue = (e: (typeof queue.current)[number]) => {
      if (!isForConversation(e.p, openId.current)) return;
      queue.current.push(e);
      if (frame.current !== null) return;
      apply();
      frame.current = requestAnimationFrame(onFrame);
    };
    const offs: Array<Promise<() => Promise<void>>> = [
      api.onAiChatChunk((p) => enqueue({ kind: "chunk", p: p as ChunkPayload })),
      api.onAiChatFollowups((p) => enqueue({ kind: "followups", p: p as FollowupsPayload })),
    ];
    return () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      queue.current = [];
      for (const off of offs) off.then((f) => f()).catch(() => {});
    };
  }, [apply]);

  useEffect(() => {
    let gone = false;
    setLoading(true);
    setMessages([]);
    queue.current = [];
    api
      .getConversationHistory(conversation.id)
      .then((rows) => {
        if (!gone) setMessages(fromHistory(rows));
      })
      .catch((e) => console.error("Failed to load history:", e))
      .finally(() => {
        if (!gone) setLoading(false);
      });
    return () => {
      gone = true;
    };
  }, [conversation.id]);

  useEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages, sending]);

  useEffect(() => {
    const el = textarea.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
  }, [input]);

  const send = useCallback(
    async (raw: string, fromInput: boolean) => {
      const text = raw.trim();
      const id = openId.current;
      if (!text || sendingFor === id) return;
      setMessages((list) => [...list, { role: "user", content: text, references: [] }]);
      if (fromInput) setInput("");
      setSendingFor(id);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(kTimeoutText)), kSendTimeoutMs);
      });
      try {
        await Promise.race([api.sendMessage(id, text), timeout]);
      } catch (e) {
        setSendingFor((s) => (s === id ? null : s));
        if (openId.current === id)
          setMessages((list) => [...list, { role: "model", content: `⚠️ Error: ${errorText(e)}`, references: [] }]);
      } finally {
        clearTimeout(timer);
      }
    },
    [sendingFor],
  );

  useEffect(() => {
    if (!pendingPrompt || loading || sending) return;
    onPendingSent();
    void send(pendingPrompt, false);
  }, [pendingPrompt, loading, sending, send, onPendingSent]);

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send(input, true);
    }
  };

  const last = messages.at(-1);
  const suggestions = !sending && last?.role === "model" ? (last.suggestions ?? []) : [];

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto px-6 py-6" data-testid="thread">
        <div className="mx-auto flex max-w-3xl flex-col gap-5">
          {loading ? (
            <div className="flex flex-col items-center gap-3 py-20 text-sm text-muted-foreground">
              <Wave />
              Loading conversation...
            </div>
          ) : messages.length === 0 ? (
            <div className="flex flex-col items-center gap-3 py-16 text-center">
              <Sparkles className="h-8 w-8 text-[var(--accent)]" />
              <h2 className="text-lg font-semibold">Ready to assist</h2>
              <p className="max-w-md text-sm text-muted-foreground">
                {`Ask me anything about your ${conversation.scopeType}. I'll search through transcripts, notes, screenshots, and formulas.`}
              </p>
              <div className="flex flex-wrap justify-center gap-2">
                {kStarters.map((s) => (
                  <button key={s} type="button" className="rounded-full border border-[var(--border)] px-3 py-1 text-sm hover:bg-white/5" onClick={() => void send(s, false)}>
                    {s}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            messages.map((m, i) => <MessageView key={i} message={m} onReference={onReference} />)
          )}
          {sending && (
            <div className="flex flex-col gap-1" data-testid="awaiting">
              <span className="text-xs font-semibold tracking-wider text-[var(--accent)]">LUMORA AI</span>
              <span className="flex items-center gap-2 text-sm text-muted-foreground">
                <Wave /> Searching knowledge base...
              </span>
            </div>
          )}
          {suggestions.length > 0 && (
            <div className="flex flex-col gap-2" data-testid="followups">
              <span className="text-xs text-muted-foreground">Follow-up suggestions</span>
              <div className="flex flex-wrap gap-2">
                {suggestions.map((s) => (
                  <button key={s} type="button" className="rounded-full border border-[var(--border)] px-3 py-1 text-left text-sm hover:bg-white/5" onClick={() => void send(s, false)}>
                    {s}
                  </button>
                ))}
              </div>
            </div>
          )}
        </div>
      </div>
      <div className="border-t border-[var(--border)] px-6 py-3">
        <div className="mx-auto flex max-w-3xl items-end gap-2 rounded-xl border border-[var(--border)] bg-[var(--surface,transparent)] p-2">
          <button type="button" title="Prompt Library" aria-label="Prompt Library" className="rounded-lg p-2 hover:bg-white/10" onClick={() => setLibraryOpen(true)}>
            <Library className="h-4 w-4" />
          </button>
          <textarea
            ref={textarea}
            rows={1}
            className="max-h-40 min-h-[36px] flex-1 resize-none bg-transparent py-2 text-sm outline-none"
            placeholder="Ask anything about your lectures…"
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKey}
          />
          <button
            type="button"
            aria-label="Send"
            disabled={!input.trim() || sending}
            className="rounded-lg bg-[var(--accent)] p-2 text-black disabled:opacity-40"
            onClick={() => void send(input, true)}
          >
            {sending ? <Loader2 className="h-4 w-4 animate-spin" /> : <Send className="h-4 w-4" />}
          </button>
        </div>
        <p className="mx-auto mt-1 max-w-3xl text-center text-xs text-muted-foreground">
          Responses grounded in your personal knowledge base · Enter to send, Shift+Enter for new line
        </p>
      </div>
      <PromptLibrary open={libraryOpen} onClose={() => setLibraryOpen(false)} onUse={(body) => setInput(body)} />
    </div>
  );
}
