// The AI command center's dock (a request bar at the bottom of the window) and its answer
// drawer with the recent requests. The answer is Markdown drawn without raw HTML; its links
// open in the system browser through the opener, never in this window.
import { ChevronDown, ChevronUp, History, Loader2, Sparkles, Trash2, X } from "lucide-react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../../lib/shell";
import { openableLink } from "../../pages/notes/SummaryRenderer";
import { useCommandCenterStore } from "../../stores/commandCenter";

const kComponents: Components = {
  a: ({ href, children }) => {
    const target = openableLink(href);
    if (!target) return <span data-inert-link="">{children}</span>;
    return (
      <a
        href={target}
        rel="noreferrer noopener"
        onClick={(e) => {
          e.preventDefault();
          openUrl(target).catch((err) => console.error("Opening the link failed:", err));
        }}
      >
        {children}
      </a>
    );
  },
  img: ({ alt }) => <span>{alt}</span>,
};

export function AnswerMarkdown({ text }: { text: string }) {
  return (
    <div className="prose prose-sm prose-invert max-w-none">
      <Markdown remarkPlugins={[remarkGfm]} components={kComponents}>
        {text}
      </Markdown>
    </div>
  );
}

export function CommandCenterDock() {
  const s = useCommandCenterStore();
  if (!s.isDockVisible) return null;

  const submit = () => void s.submitQuery();

  return (
    <div className="pointer-events-none fixed bottom-4 left-1/2 z-[60] flex w-full max-w-xl -translate-x-1/2 flex-col gap-2 px-4">
      {s.isDrawerOpen && (
        <section
          aria-label="AI Answer"
          className="card pointer-events-auto flex max-h-[50vh] flex-col overflow-hidden shadow-lg"
          data-testid="command-center-drawer"
        >
          <header className="flex items-center gap-2 border-b border-[var(--border)] px-4 py-2">
            <Sparkles className="size-4 text-[var(--accent)]" />
            <h2 className="flex-1 truncate text-sm font-semibold">{s.activeResponseTitle || "Study Insight"}</h2>
            <button aria-label="Close answer" title="Close answer" onClick={s.closeDrawer}>
              <X className="size-4" />
            </button>
          </header>
          <div className="overflow-y-auto px-4 py-3 text-sm" data-testid="command-center-answer">
            {s.isAiStreaming && !s.activeResponse ? (
              <span className="flex items-center gap-2 text-[var(--text-muted)]">
                <Loader2 className="size-4 animate-spin" /> Thinking...
              </span>
            ) : (
              <AnswerMarkdown text={s.activeResponse} />
            )}
          </div>
        </section>
      )}
      {s.isDockExpanded && s.history.length > 0 && (
        <section aria-label="Recent requests" className="card pointer-events-auto max-h-48 overflow-y-auto p-2 text-xs shadow-lg">
          <div className="flex items-center gap-2 px-2 py-1 font-semibold text-[var(--text-muted)]">
            <History className="size-3.5" /> Recent requests
            <button className="ml-auto" aria-label="Clear history" title="Clear history" onClick={s.clearHistory}>
              <Trash2 className="size-3.5" />
            </button>
          </div>
          <ul>
            {s.history.map((entry) => (
              <li key={entry.id}>
                <button
                  className="w-full truncate rounded px-2 py-1 text-left hover:bg-surface-hover"
                  onClick={() => {
                    useCommandCenterStore.setState({ activeResponse: entry.response, activeResponseTitle: entry.query, isDrawerOpen: true });
                  }}
                >
                  {entry.query}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {s.isDockExpanded ? (
        <div className="card pointer-events-auto flex items-center gap-2 px-3 py-2 shadow-lg">
          <Sparkles className="size-4 text-[var(--accent)]" />
          <input
            autoFocus
            className="flex-1 bg-transparent text-sm outline-none"
            aria-label="Ask the AI command center"
            placeholder={`Ask about ${s.context.title || "your workspace"}...`}
            value={s.query}
            onChange={(e) => s.setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") submit();
              if (e.key === "Escape") s.setDockExpanded(false);
            }}
          />
          <button className="btn btn-primary px-2 py-1 text-xs" disabled={!s.query.trim() || s.isAiStreaming} onClick={submit}>
            {s.isAiStreaming ? <Loader2 className="size-3.5 animate-spin" aria-label="Waiting for the answer" /> : "Ask"}
          </button>
          <button aria-label="Collapse command center" title="Collapse command center" aria-expanded="true" onClick={s.toggleDockExpanded}>
            <ChevronDown className="size-4" />
          </button>
          <button aria-label="Hide command center" title="Hide command center" onClick={() => s.setDockVisible(false)}>
            <X className="size-4" />
          </button>
        </div>
      ) : (
        <button
          className="card pointer-events-auto flex items-center gap-1.5 self-center rounded-full px-3 py-1.5 text-xs shadow-lg"
          aria-label="Ask AI: open the command center"
          aria-expanded="false"
          onClick={s.toggleDockExpanded}
        >
          <Sparkles className="size-3.5 text-[var(--accent)]" /> Ask AI <ChevronUp className="size-3.5" />
        </button>
      )}
    </div>
  );
}
