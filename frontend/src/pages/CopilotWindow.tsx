// The co-pilot window ("/copilot"): a small floating chat panel. Every question gets the
// fixed answer a second later; nothing is sent to the program. Its title bar moves the
// window and its close button hides it (the window stays alive).
import { motion } from "framer-motion";
import { Bot, Mic, Send, Sparkles, User, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { AnswerMarkdown } from "../components/markdown/AnswerMarkdown";
import { dragOnPress, windowOps } from "../lib/shell";
import { cn } from "../lib/cn";
import { usePlaybackStore } from "./copilot/playback";
import { linkTimes } from "./copilot/times";

interface Message {
  id: string;
  role: "user" | "assistant";
  content: string;
}

export const kCopilotGreeting = "Hello! I am your ambient co-pilot. How can I help you study today?";
export const kCopilotAnswer = "I've searched your library. This concept relates to your 'System Design' collection.";
const kAnswerDelayMs = 1000;

export function CopilotWindow() {
  const [messages, setMessages] = useState<Message[]>([{ id: "1", role: "assistant", content: kCopilotGreeting }]);
  const [input, setInput] = useState("");
  const [busy, setBusy] = useState(false);
  const seekTo = usePlaybackStore((s) => s.seekTo);
  const end = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages, busy]);

  const send = () => {
    const text = input.trim();
    if (!text || busy) return;
    setInput("");
    setMessages((list) => [...list, { id: String(Date.now()), role: "user", content: text }]);
    setBusy(true);
    setTimeout(() => {
      setMessages((list) => [...list, { id: String(Date.now()), role: "assistant", content: kCopilotAnswer }]);
    }, kAnswerDelayMs);
    setBusy(false);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      send();
    }
  };

  const hide = () => void windowOps.hide().catch((e) => console.error("Hiding the co-pilot failed:", e));

  return (
    <motion.div
      initial={{ opacity: 0, scale: 0.95 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.2 }}
      className="flex h-full w-full flex-col overflow-hidden rounded-2xl border border-white/15 bg-[var(--background)]/70 backdrop-blur-2xl"
    >
      <div className="flex h-11 shrink-0 items-center gap-2 border-b border-white/10 px-3 select-none" data-drag-strip="" onMouseDown={dragOnPress}>
        <span className="flex h-6 w-6 items-center justify-center rounded-md bg-gradient-to-br from-indigo-500 to-purple-600">
          <Sparkles className="h-3.5 w-3.5 text-white" />
        </span>
        <h1 className="text-sm font-semibold">Ambient Co-Pilot</h1>
        <button
          type="button"
          aria-label="Close"
          title="Close"
          className="ml-auto rounded p-1 hover:bg-white/10"
          onMouseDown={(e) => e.stopPropagation()}
          onClick={hide}
        >
          <X className="h-4 w-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 py-3">
        <div className="flex flex-col gap-3">
          {messages.map((m) => (
            <div key={m.id + m.role} data-role={m.role} className={cn("flex gap-2", m.role === "user" && "flex-row-reverse")}>
              <span
                className={cn(
                  "flex h-7 w-7 shrink-0 items-center justify-center rounded-full",
                  m.role === "user" ? "bg-gradient-to-br from-blue-500 to-cyan-400" : "bg-white/10",
                )}
              >
                {m.role === "user" ? <User className="h-4 w-4 text-white" /> : <Bot className="h-4 w-4" />}
              </span>
              <div
                className={cn(
                  "max-w-[90%] rounded-2xl px-3 py-2 text-sm",
                  m.role === "user" ? "bg-[var(--accent)] text-black" : "bg-[var(--surface,rgba(255,255,255,0.06))]",
                )}
              >
                <AnswerMarkdown content={linkTimes(m.content)} look="copilot" onSeek={seekTo} />
              </div>
            </div>
          ))}
          {busy && (
            <div className="flex gap-1 px-10" aria-label="Typing">
              {[0, 150, 300].map((d) => (
                <span key={d} className="h-2 w-2 animate-bounce rounded-full bg-white/50" style={{ animationDelay: `${d}ms` }} />
              ))}
            </div>
          )}
          <div ref={end} />
        </div>
      </div>
      <div className="border-t border-white/10 p-3">
        <div className="flex items-end gap-2 rounded-xl border border-white/10 bg-black/20 p-1.5">
          <textarea
            ref={field}
            rows={1}
            className="max-h-24 flex-1 resize-none bg-transparent px-2 py-1.5 text-sm outline-none"
            placeholder="Ask about your lectures..."
            value={input}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onKey}
          />
          <button type="button" aria-label="Microphone" className="rounded-lg p-2 hover:bg-white/10">
            <Mic className="h-4 w-4" />
          </button>
          <button type="button" aria-label="Send" disabled={!input.trim()} className="rounded-lg bg-[var(--accent)] p-2 text-black disabled:opacity-40" onClick={send}>
            <Send className="h-4 w-4" />
          </button>
        </div>
        <p className="mt-1.5 text-center text-[11px] text-muted-foreground">Press Enter to send. Use Ctrl+Shift+Space to toggle.</p>
      </div>
    </motion.div>
  );
}
