// The AI workspace ("/ai"): saved conversations on the left, the welcome screen or the open
// conversation's thread in the middle, the knowledge panel (scope and cited source) on the
// right. Every conversation is created through the context dialog, which chooses its scope.
import { motion } from "framer-motion";
import {
  Loader2, MessageSquare, PanelLeftClose, PanelLeftOpen, Pencil, Plus, Search, Sparkles, Star, Trash2, X,
} from "lucide-react";
import { useCallback, useEffect, useState, type KeyboardEvent } from "react";
import { api } from "../lib/api";
import { cn } from "../lib/cn";
import { useAuthStore } from "../stores/auth";
import { showConfirm } from "../stores/confirm";
import { ContextSelector } from "./ai/ContextSelector";
import { ConversationThread } from "./ai/ConversationThread";
import type { Reference } from "./ai/markers";
import { capitalize, greetingName, groupConversations, parseScope, type ChatScope, type Conversation } from "./ai/scope";

const kQuickActions = [
  "Summarize this lecture",
  "List key concepts",
  "Generate a quiz",
  "Create study notes",
  "Explain this formula",
  "Create a cheat sheet",
];
const kSources = ["Transcript Excerpts", "Screenshots & OCR", "Extracted Notes", "KnowledgeGraph Nodes"];

function ConversationRow({
  c,
  active,
  onOpen,
  onPin,
  onRename,
  onDelete,
}: {
  c: Conversation;
  active: boolean;
  onOpen: () => void;
  onPin: () => void;
  onRename: () => void;
  onDelete: () => void;
}) {
  const stop = (fn: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-conversation-id={c.id}
      onClick={onOpen}
      onKeyDown={(e) => e.key === "Enter" && onOpen()}
      className={cn(
        "group flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2 text-sm hover:bg-white/5",
        active && "bg-[var(--accent-dim)] text-[var(--accent)]",
      )}
    >
      <MessageSquare className="h-4 w-4 shrink-0 opacity-60" />
      <span className="min-w-0 flex-1 truncate">{c.title}</span>
      <span className="hidden gap-1 group-focus-within:flex group-hover:flex">
        <button type="button" title="Pin" aria-label="Pin" onClick={stop(onPin)}>
          <Star className={cn("h-3.5 w-3.5", c.isFavorite && "fill-amber-400 text-amber-400")} />
        </button>
        <button type="button" title="Rename" aria-label="Rename" onClick={stop(onRename)}>
          <Pencil className="h-3.5 w-3.5" />
        </button>
        <button type="button" title="Delete" aria-label="Delete" onClick={stop(onDelete)}>
          <Trash2 className="h-3.5 w-3.5" />
        </button>
      </span>
    </div>
  );
}

export function AiWorkspacePage() {
  const user = useAuthStore((s) => s.user);
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [active, setActive] = useState<Conversation | null>(null);
  const [reference, setReference] = useState<Reference | null>(null);
  const [creating, setCreating] = useState(false);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [panelOpen, setPanelOpen] = useState(true);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<"all" | "pinned">("all");
  const [listLoading, setListLoading] = useState(true);
  const [dialog, setDialog] = useState<{ open: boolean; mode: "create" | "change" }>({ open: false, mode: "create" });
  const [pending, setPending] = useState<string | null>(null);
  const [question, setQuestion] = useState("");

  const load = useCallback(async (): Promise<Conversation[] | null> => {
    try {
      const list = ((await api.listConversations({})) as Conversation[]) ?? [];
      setConversations(list);
      return list;
    } catch (e) {
      console.error("Failed to load conversations:", e);
      return null;
    } finally {
      setListLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const newChat = (text?: string) => {
    if (creating) return;
    setPending(text ?? null);
    setDialog({ open: true, mode: "create" });
  };

  const chosen = async (scope: ChatScope) => {
    const mode = dialog.mode;
    setDialog((d) => ({ ...d, open: false }));
    setCreating(true);
    try {
      if (mode === "create") {
        const created = (await api.createConversation(scope, "New Conversation")) as Conversation;
        setActive(created);
        setReference(null);
      } else if (active) {
        await api.changeConversationScope(active.id, scope);
        const list = await load();
        const fresh = list?.find((c) => c.id === active.id);
        if (fresh) setActive(fresh);
      }
      await load();
    } catch (e) {
      console.error("Failed to handle context selection", e);
      if (mode === "create") setPending(null);
    } finally {
      setCreating(false);
    }
  };

  const cancelDialog = () => {
    setDialog((d) => ({ ...d, open: false }));
    setPending(null);
  };

  // Row actions: a failure is logged and changes nothing shown.
  const remove = async (c: Conversation) => {
    if (!(await showConfirm("Delete this conversation?"))) return;
    try {
      await api.deleteConversation(c.id);
      setActive((a) => (a?.id === c.id ? null : a));
      await load();
    } catch (e) {
      console.error("Failed to delete conversation", e);
    }
  };
  const pin = async (c: Conversation) => {
    try {
      await api.toggleConversationFavorite(c.id);
      await load();
    } catch (e) {
      console.error("Failed to pin conversation", e);
    }
  };
  const rename = async (c: Conversation) => {
    const title = window.prompt("Rename conversation:", c.title);
    if (!title || !title.trim() || title === c.title) return;
    try {
      await api.renameConversation(c.id, title);
      setActive((a) => (a?.id === c.id ? { ...a, title } : a));
      await load();
    } catch (e) {
      console.error("Failed to rename conversation", e);
    }
  };

  const open = (c: Conversation) => {
    setActive(c);
    setReference(null);
  };

  const groups = groupConversations(conversations, filter, search);
  const onAskKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    if (question.trim()) newChat(question.trim());
  };
  const showReference = useCallback((r: Reference) => {
    setReference(r);
    setPanelOpen(true);
  }, []);
  const pendingSent = useCallback(() => setPending(null), []);

  const group = (title: string, list: Conversation[]) =>
    list.length > 0 && (
      <div className="flex flex-col gap-0.5" data-group={title}>
        <span className="px-3 pt-3 pb-1 text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">{title}</span>
        {list.map((c) => (
          <ConversationRow
            key={c.id}
            c={c}
            active={active?.id === c.id}
            onOpen={() => open(c)}
            onPin={() => void pin(c)}
            onRename={() => void rename(c)}
            onDelete={() => void remove(c)}
          />
        ))}
      </div>
    );

  return (
    <div className="flex h-full min-h-0 w-full">
      {sidebarOpen && (
        <aside className="flex w-[280px] shrink-0 flex-col border-r border-[var(--border)]" aria-label="Conversations">
          <div className="flex items-center justify-between px-4 py-3">
            <h1 className="font-semibold">AI Workspace</h1>
            <button type="button" title="New Chat" aria-label="New Chat" className="rounded-lg p-1.5 hover:bg-white/10" onClick={() => newChat()}>
              {creating ? <Loader2 className="h-4 w-4 animate-spin" /> : <Plus className="h-4 w-4" />}
            </button>
          </div>
          <label className="mx-3 flex items-center gap-2 rounded-lg border border-[var(--border)] px-3 py-1.5">
            <Search className="h-4 w-4 text-muted-foreground" />
            <input className="flex-1 bg-transparent text-sm outline-none" placeholder="Search conversations..." value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <div className="mx-3 mt-2 grid grid-cols-2 rounded-lg bg-white/5 p-0.5 text-sm" role="radiogroup" aria-label="Filter">
            {(["all", "pinned"] as const).map((f) => (
              <button key={f} type="button" role="radio" aria-checked={filter === f} className={cn("rounded-md py-1", filter === f && "bg-white/10")} onClick={() => setFilter(f)}>
                {f === "all" ? "All" : "Pinned"}
              </button>
            ))}
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-2 py-2">
            {listLoading ? (
              Array.from({ length: 4 }, (_, i) => <div key={i} className="mx-2 my-2 h-8 animate-pulse rounded bg-white/5" />)
            ) : groups.pinned.length + groups.recent.length === 0 ? (
              <p className="p-4 text-center text-sm text-muted-foreground">
                No conversations yet.
                <br />
                Start a new chat above.
              </p>
            ) : (
              <>
                {group("Pinned", groups.pinned)}
                {group("Recent", groups.recent)}
              </>
            )}
          </div>
        </aside>
      )}
      <main className="flex min-w-0 flex-1 flex-col">
        <div className="flex h-12 shrink-0 items-center gap-3 border-b border-[var(--border)] px-4">
          <button type="button" title={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"} aria-label={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"} className="rounded p-1 hover:bg-white/10" onClick={() => setSidebarOpen((o) => !o)}>
            {sidebarOpen ? <PanelLeftClose className="h-4 w-4" /> : <PanelLeftOpen className="h-4 w-4" />}
          </button>
          {active && (
            <>
              <span className="truncate text-sm font-medium" data-testid="open-title">{active.title}</span>
              <span className="rounded-full bg-white/10 px-2 py-0.5 text-xs" data-testid="scope-badge">{active.scopeType}</span>
            </>
          )}
          <button type="button" title="Toggle Knowledge Panel" className="ml-auto rounded-lg px-3 py-1 text-sm hover:bg-white/10" onClick={() => setPanelOpen((o) => !o)}>
            Context
          </button>
        </div>
        {active ? (
          <ConversationThread conversation={active} onReference={showReference} pendingPrompt={pending} onPendingSent={pendingSent} />
        ) : (
          <div className="min-h-0 flex-1 overflow-y-auto">
            <div className="mx-auto flex max-w-3xl flex-col gap-8 px-6 py-12">
              <div className="flex flex-col gap-2">
                <h2 className="text-3xl font-semibold">{`Hi ${greetingName(user)}`}</h2>
                <p className="text-muted-foreground">I've attended every lecture with you. Ask me anything about your knowledge base.</p>
              </div>
              <div className="flex items-end gap-2 rounded-xl border border-[var(--border)] p-2">
                <textarea rows={2} className="flex-1 resize-none bg-transparent p-2 text-sm outline-none" placeholder="Ask anything about your lectures..." value={question} onChange={(e) => setQuestion(e.target.value)} onKeyDown={onAskKey} />
                <button type="button" className="flex items-center gap-2 rounded-lg bg-[var(--accent)] px-4 py-2 text-sm font-medium text-black" onClick={() => newChat(question.trim() || undefined)}>
                  {creating ? <Loader2 className="h-4 w-4 animate-spin" /> : <Sparkles className="h-4 w-4" />}
                  Ask
                </button>
              </div>
              <section className="flex flex-col gap-3">
                <h3 className="text-sm font-semibold text-muted-foreground">Quick Actions</h3>
                <div className="grid grid-cols-3 gap-3">
                  {kQuickActions.map((text, k) => (
                    <motion.button
                      key={text}
                      type="button"
                      initial={{ opacity: 0, y: 10 }}
                      animate={{ opacity: 1, y: 0 }}
                      transition={{ duration: 0.3, delay: 0.1 + k * 0.05 }}
                      className="rounded-xl border border-[var(--border)] p-4 text-left text-sm hover:bg-white/5"
                      onClick={() => newChat(text)}
                    >
                      {text}
                    </motion.button>
                  ))}
                </div>
              </section>
              {conversations.length > 0 && (
                <section className="flex flex-col gap-2">
                  <h3 className="text-sm font-semibold text-muted-foreground">Recent</h3>
                  {conversations.slice(0, 5).map((c) => (
                    <button key={c.id} type="button" className="flex items-center justify-between rounded-lg px-3 py-2 text-left text-sm hover:bg-white/5" onClick={() => open(c)}>
                      <span className="truncate">{c.title}</span>
                      <span className="text-xs text-muted-foreground">{c.scopeType}</span>
                    </button>
                  ))}
                </section>
              )}
            </div>
          </div>
        )}
      </main>
      {panelOpen && (
        <aside className="flex w-[300px] shrink-0 flex-col gap-5 overflow-y-auto border-l border-[var(--border)] p-4" aria-label="Knowledge panel">
          <div className="flex items-center justify-between">
            <h2 className="text-sm font-semibold">Knowledge</h2>
            <button type="button" aria-label="Close knowledge panel" className="rounded p-1 hover:bg-white/10" onClick={() => setPanelOpen(false)}>
              <X className="h-4 w-4" />
            </button>
          </div>
          <section className="flex flex-col gap-1">
            <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">AI Confidence</span>
            <span className="text-lg font-semibold">{active ? "High" : "No Context"}</span>
            <span className="text-xs text-muted-foreground">
              {active ? "KnowledgeGraph nodes loaded and ready for grounded responses." : "Select a conversation to activate knowledge context."}
            </span>
          </section>
          {active && (
            <>
              <section className="flex flex-col gap-1">
                <div className="flex items-center justify-between">
                  <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Active Scope</span>
                  <button type="button" className="text-xs text-[var(--accent)] hover:underline" onClick={() => setDialog({ open: true, mode: "change" })}>
                    Change
                  </button>
                </div>
                <span className="font-medium" data-testid="active-scope">{capitalize(active.scopeType)}</span>
                <span className="text-xs text-emerald-400">Context active</span>
              </section>
              <section className="flex flex-col gap-2">
                <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Connected Sources</span>
                {kSources.map((s) => (
                  <div key={s} className="flex items-center justify-between text-sm">
                    <span>{s}</span>
                    <span className="text-xs text-emerald-400">Active</span>
                  </div>
                ))}
              </section>
            </>
          )}
          {reference && (
            <section className="flex flex-col gap-2 rounded-lg border border-[var(--border)] p-3" data-testid="cited-reference">
              <span className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">Cited Reference</span>
              <div className="flex items-center justify-between">
                <span className="text-sm font-medium">{`${capitalize(reference.refType)} Source`}</span>
                <button type="button" aria-label="Close reference" onClick={() => setReference(null)}>
                  <X className="h-3.5 w-3.5" />
                </button>
              </div>
              <p className="text-sm text-muted-foreground italic">{`"${reference.excerpt}"`}</p>
            </section>
          )}
        </aside>
      )}
      <ContextSelector
        open={dialog.open}
        scope={dialog.mode === "change" && active ? parseScope(active.scopeRefJson) : null}
        onCancel={cancelDialog}
        onConfirm={(s) => void chosen(s)}
      />
    </div>
  );
}
