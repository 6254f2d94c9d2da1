// The universal search palette: Ctrl+K (Cmd+K) or the sidebar's Search button. Searches
// every kind of entity, offers suggestions and recent searches, opens a hit where it lives,
// runs the index's commands and can ask the AI about the query.
import {
  BookOpen,
  Clock,
  FileText,
  Hash,
  Layers,
  Loader2,
  MessageSquare,
  Search,
  Sparkles,
  Terminal,
  Video,
  X,
} from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { useNavigate } from "react-router-dom";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { destinationOf, semanticAnswerText, snippetParts, type SearchHit } from "../../lib/searchPalette";
import { useFeedbackStore } from "../../stores/feedback";
import { useSearchPaletteStore } from "../../stores/searchPalette";

const kChips: Array<[string, string | undefined]> = [
  ["All", undefined],
  ["Lectures", "lecture"],
  ["Transcripts", "transcript"],
  ["Notes", "note"],
  ["Flashcards", "flashcard"],
  ["Quizzes", "quiz"],
  ["Commands", "command"],
];

const kIcons: Record<string, ComponentType<{ className?: string }>> = {
  lecture: Video,
  transcript: FileText,
  summary: BookOpen,
  timeline: Clock,
  flashcard: Layers,
  command: Terminal,
  tag: Hash,
};

function Snippet({ text }: { text: string }) {
  return (
    <span>
      {snippetParts(text).map((part, i) =>
        part.marked ? (
          <mark key={i} className="rounded-sm bg-[var(--accent-dim)] text-foreground underline">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </span>
  );
}

const kNoHits: SearchHit[] = [];

function Key({ children }: { children: string }) {
  return <kbd className="rounded border border-[var(--border)] px-1 font-mono text-[10px]">{children}</kbd>;
}

// The hits, drawn again only when they or the keyboard selection change: not for each key
// typed, the spinner, or the suggestions that arrive just after the hits.
const HitList = memo(function HitList({ hits, selected, onOpen }: { hits: SearchHit[]; selected: number; onOpen: (hit: SearchHit) => void }) {
  return (
    <ul role="listbox" aria-label="Results">
      {hits.map((hit, i) => {
        const Icon = kIcons[hit.entityType] ?? MessageSquare;
        return (
          <li
            key={`${hit.entityType}:${hit.entityId}:${i}`}
            role="option"
            aria-selected={i === selected}
            className={cn("flex cursor-pointer gap-3 rounded-lg px-2 py-2 hover:bg-surface-hover", i === selected && "bg-[var(--accent-dim)]")}
            onClick={() => onOpen(hit)}
          >
            <Icon className="mt-0.5 size-4 shrink-0 text-[var(--text-muted)]" />
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <span className="truncate text-sm font-medium">{hit.title || "Untitled"}</span>
                <span className="text-[10px] uppercase text-[var(--text-muted)]">{hit.entityType}</span>
              </div>
              {hit.bodySnippet && (
                <div className="line-clamp-2 text-xs text-[var(--text-secondary)]">
                  <Snippet text={hit.bodySnippet} />
                </div>
              )}
            </div>
          </li>
        );
      })}
    </ul>
  );
});

export function UniversalSearchPalette() {
  const s = useSearchPaletteStore();
  const navigate = useNavigate();
  const input = useRef<HTMLInputElement>(null);
  const [aiView, setAiView] = useState(false);
  const [aiText, setAiText] = useState("");
  const [aiThinking, setAiThinking] = useState(false);
  const hits = s.results?.bestOverall ?? kNoHits;

  const record = (query: string, count: number) => void api.recordSearchHistory(query.trim(), count).catch(() => {});

  const openHit = (hit: SearchHit) => {
    const { query } = useSearchPaletteStore.getState();
    record(query, useSearchPaletteStore.getState().results?.bestOverall?.length ?? 0);
    useSearchPaletteStore.getState().close();
    const where = destinationOf(hit);
    if ("feedback" in where) useFeedbackStore.getState().openModal(where.feedback);
    else navigate(where.route);
  };

  const leaveAi = () => {
    setAiView(false);
    setAiText("");
    setAiThinking(false);
  };

  const askAi = async () => {
    const query = useSearchPaletteStore.getState().query;
    if (!query.trim()) return;
    record(query, useSearchPaletteStore.getState().results?.bestOverall?.length ?? 0);
    setAiView(true);
    setAiText("");
    setAiThinking(true);
    try {
      const answer = (await api.semanticSearch(query)) as Parameters<typeof semanticAnswerText>[0];
      setAiText(semanticAnswerText(answer));
    } catch (e) {
      console.error("Semantic search failed:", e);
      setAiText("Failed to perform semantic search.");
    } finally {
      setAiThinking(false);
    }
  };

  // Keys: Ctrl/Cmd+K everywhere; the rest while open.
  const latest = useRef({ aiView, askAi, openHit, leaveAi });
  latest.current = { aiView, askAi, openHit, leaveAi };
  const onOpenHit = useCallback((hit: SearchHit) => latest.current.openHit(hit), []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const store = useSearchPaletteStore.getState();
      if ((e.ctrlKey || e.metaKey) && (e.key === "k" || e.key === "K")) {
        e.preventDefault();
        if (store.isOpen) latest.current.leaveAi();
        store.toggle();
        return;
      }
      if (!store.isOpen) return;
      if (e.key === "Escape") {
        e.preventDefault();
        if (latest.current.aiView) latest.current.leaveAi();
        else store.close();
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        store.navigateResults(e.key === "ArrowDown" ? "down" : "up");
      } else if (e.key === "Enter") {
        e.preventDefault();
        if (e.ctrlKey || e.metaKey) void latest.current.askAi();
        else {
          const list = store.results?.bestOverall ?? [];
          const hit = list[store.selectedResultIndex];
          if (list.length > 0 && store.selectedResultIndex >= 0 && hit) latest.current.openHit(hit);
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // The AI view's streamed summary, only while the palette is open.
  useEffect(() => {
    if (!s.isOpen) return;
    let off: (() => Promise<void>) | null = null;
    let gone = false;
    api
      .onSearchSummaryChunk((payload) => {
        if (typeof payload?.chunk !== "string") return;
        setAiText((text) => text + payload.chunk);
        setAiThinking(false);
      })
      .then((unsubscribe) => {
        off = unsubscribe;
        if (gone) void unsubscribe();
      })
      .catch(() => {});
    return () => {
      gone = true;
      void off?.();
    };
  }, [s.isOpen]);

  useEffect(() => {
    if (s.isOpen) input.current?.focus();
    else leaveAi();
  }, [s.isOpen]);

  if (!s.isOpen) return null;
  const selectedChip = s.filters.entityTypes?.[0];

  return (
    <div className="fixed inset-0 z-[90] flex items-start justify-center pt-[12vh]">
      {/* Dimmed, not blurred: a blurred backdrop is drawn again over the whole window on every
          frame in which anything under it moves (the companion idles in a loop), and each of
          those frames held back the one that shows the hits. */}
      <div className="absolute inset-0 bg-black/60" onClick={() => s.close()} data-testid="palette-backdrop" />
      <div role="dialog" aria-modal="true" aria-label="Universal Search" className="card relative flex max-h-[70vh] w-full max-w-2xl flex-col overflow-hidden shadow-lg">
        <div className="flex items-center gap-2 border-b border-[var(--border)] px-4 py-3">
          {s.isLoading ? <Loader2 className="size-4 animate-spin" /> : <Search className="size-4 text-[var(--text-muted)]" />}
          <input
            ref={input}
            className="flex-1 bg-transparent text-sm outline-none"
            placeholder="Search across your knowledge & visual concepts..."
            aria-label="Search"
            value={s.query}
            onChange={(e) => s.setQuery(e.target.value)}
          />
          {s.query && (
            <button aria-label="Clear search" title="Clear search" onClick={() => s.clear()}>
              <X className="size-4" />
            </button>
          )}
          {s.query && !aiView && hits.length > 0 && (
            <button className="btn btn-secondary gap-1 px-2 py-1 text-xs" onClick={() => void askAi()}>
              <Sparkles className="size-3.5" /> Ask AI <span className="text-[var(--text-muted)]">⌘↵</span>
            </button>
          )}
        </div>

        {!aiView && (
          <div className="flex flex-wrap gap-1.5 border-b border-[var(--border)] px-4 py-2" role="group" aria-label="Filters">
            {kChips.map(([label, value]) => (
              <button
                key={label}
                aria-pressed={selectedChip === value}
                className={cn("rounded-full border border-[var(--border)] px-2.5 py-0.5 text-xs", selectedChip === value && "bg-[var(--accent-dim)] text-[var(--accent)]")}
                onClick={() => s.setFilters({ entityTypes: value ? [value] : undefined })}
              >
                {label}
              </button>
            ))}
          </div>
        )}

        <div className="flex-1 overflow-y-auto p-2">
          {aiView ? (
            <div className="flex flex-col gap-2 p-2">
              <div className="flex items-center gap-2 text-sm font-semibold">
                <Sparkles className="size-4 text-[var(--accent)]" /> AI Summary
              </div>
              <p className="text-sm whitespace-pre-wrap" data-testid="palette-ai-text">
                {aiText}
                {aiThinking && "..."}
              </p>
              <button className="btn btn-ghost self-start text-xs" onClick={leaveAi}>
                ← Back to search results
              </button>
            </div>
          ) : s.query.trim() ? (
            hits.length === 0 ? (
              <p className="p-4 text-center text-sm text-[var(--text-muted)]">
                No results found for “{s.query}”
              </p>
            ) : (
              <>
                {s.suggestions.length > 0 && (
                  <div className="mb-2">
                    <div className="px-2 py-1 text-[11px] font-semibold uppercase text-[var(--text-muted)]">Suggestions</div>
                    {s.suggestions.map((sg, i) => (
                      <button key={`${sg.text}-${i}`} className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-hover" onClick={() => s.setQuery(sg.text)}>
                        {sg.suggestionType === "history" ? <Clock className="size-3.5" /> : <Search className="size-3.5" />}
                        {sg.text}
                      </button>
                    ))}
                  </div>
                )}
                <HitList hits={hits} selected={s.selectedResultIndex} onOpen={onOpenHit} />
              </>
            )
          ) : s.history.length > 0 ? (
            <div>
              <div className="px-2 py-1 text-[11px] font-semibold uppercase text-[var(--text-muted)]">Recent Searches</div>
              {s.history.map((h) => (
                <button key={h.id} className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-hover" onClick={() => s.setQuery(h.query)}>
                  <Clock className="size-3.5" /> {h.query}
                </button>
              ))}
            </div>
          ) : (
            <div className="flex flex-col items-center gap-2 p-6 text-center">
              <p className="text-sm font-semibold">Quick Search & Navigation</p>
              <p className="text-xs text-[var(--text-muted)]">Type keywords to search across lectures, transcripts, notes, or invoke commands.</p>
              <button
                className="btn btn-secondary mt-2 text-xs"
                onClick={() => {
                  s.close();
                  useFeedbackStore.getState().openModal();
                }}
              >
                Share Feedback or Report Bug
              </button>
            </div>
          )}
        </div>

        <div className="flex items-center gap-3 border-t border-[var(--border)] px-4 py-2 text-[11px] text-[var(--text-muted)]">
          <span className="flex items-center gap-1">
            <Key>↑</Key>
            <Key>↓</Key> Navigate
          </span>
          <span className="flex items-center gap-1">
            <Key>↵</Key> Open
          </span>
          {!aiView && (
            <span className="flex items-center gap-1">
              <Key>⌘</Key>
              <Key>↵</Key> Ask AI
            </span>
          )}
          <span className="flex items-center gap-1">
            <Key>esc</Key> Close
          </span>
          <span className="ml-auto">LUMORA Universal Search</span>
        </div>
      </div>
    </div>
  );
}
