// The context dialog: which part of the library a conversation may draw on. Library Wide,
// one folder or one lecture; the folder and lecture tabs list their targets with a search.
import { BookOpen, Check, Folder, Globe, Library, Search } from "lucide-react";
import { useEffect, useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import type { ChatScope } from "./scope";

type Tab = "library" | "folder" | "lecture";

interface Target {
  id: string;
  name: string;
  subtitle: string;
}

const kTabs: Array<{ tab: Tab; label: string; hint: string; Icon: typeof Globe }> = [
  { tab: "library", label: "Library Wide", hint: "All knowledge", Icon: Globe },
  { tab: "folder", label: "Specific Folder", hint: "Narrow to a topic", Icon: Folder },
  { tab: "lecture", label: "Single Lecture", hint: "Deep dive", Icon: BookOpen },
];

function initialTab(scope: ChatScope | null): { tab: Tab; chosen: string | null } {
  if (scope && typeof scope === "object") {
    if ("lecture" in scope) return { tab: "lecture", chosen: scope.lecture };
    if ("folder" in scope) return { tab: "folder", chosen: scope.folder };
  }
  return { tab: "library", chosen: null };
}

function localDate(value: unknown): string {
  const d = new Date(typeof value === "string" || typeof value === "number" ? value : NaN);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleDateString();
}

export function ContextSelector({
  open,
  scope,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  // The open conversation's scope in mode "change"; null in mode "create".
  scope: ChatScope | null;
  onCancel: () => void;
  onConfirm: (scope: ChatScope) => void;
}) {
  const [tab, setTab] = useState<Tab>("library");
  const [chosen, setChosen] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [folders, setFolders] = useState<Target[]>([]);
  const [lectures, setLectures] = useState<Target[]>([]);

  // The page hands a fresh object on every drawing; the dialog starts over only when the
  // scope itself changes.
  const scopeKey = JSON.stringify(scope);
  useEffect(() => {
    if (!open) return;
    const start = initialTab(JSON.parse(scopeKey) as ChatScope | null);
    setTab(start.tab);
    setChosen(start.chosen);
    setSearch("");
    let gone = false;
    Promise.all([api.listLectures(), api.listFolders()])
      .then(([l, f]) => {
        if (gone) return;
        setLectures((l ?? []).map((x) => ({ id: x.id, name: x.title ?? "", subtitle: localDate(x.createdAt) })));
        setFolders((f ?? []).map((x) => ({ id: x.id, name: x.name ?? "", subtitle: "Folder" })));
      })
      .catch((e) => console.error("Failed to load context targets", e));
    return () => {
      gone = true;
    };
  }, [open, scopeKey]);

  const choose = (next: Tab) => {
    // A choice belongs to its tab: a folder id never goes out as a lecture.
    if (next === tab) return;
    setChosen(null);
    setSearch("");
    setTab(next);
  };

  const targets = (tab === "folder" ? folders : lectures).filter((t) => t.name.toLowerCase().includes(search.toLowerCase()));
  const canConfirm = tab === "library" || chosen !== null;
  const confirm = () => {
    if (tab === "library") onConfirm("library");
    else if (chosen) onConfirm(tab === "folder" ? { folder: chosen } : { lecture: chosen });
  };

  return (
    <Dialog open={open} onClose={onCancel} label="Select AI Context" className="w-[720px] max-w-[95vw] p-0">
      <div className="border-b border-[var(--border)] px-6 py-4">
        <h2 className="text-lg font-semibold">Select AI Context</h2>
        <p className="text-sm text-muted-foreground">Choose the scope of knowledge the AI should access</p>
      </div>
      <div className="flex min-h-[320px]">
        <div role="tablist" aria-label="Scope" className="flex w-56 flex-col gap-1 border-r border-[var(--border)] p-3">
          {kTabs.map(({ tab: t, label, hint, Icon }) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              onClick={() => choose(t)}
              className={cn(
                "flex items-start gap-3 rounded-lg px-3 py-2 text-left",
                tab === t ? "bg-[var(--accent-dim)] text-[var(--accent)]" : "hover:bg-white/5",
              )}
            >
              <Icon className="mt-0.5 h-4 w-4" />
              <span>
                <span className="block text-sm font-medium">{label}</span>
                <span className="block text-xs text-muted-foreground">{hint}</span>
              </span>
            </button>
          ))}
        </div>
        <div className="flex flex-1 flex-col gap-3 p-4">
          {tab === "library" ? (
            <div className="flex flex-1 flex-col items-center justify-center gap-3 text-center">
              <Library className="h-10 w-10 text-[var(--accent)]" />
              <h3 className="font-semibold">Library Wide Access</h3>
              <p className="max-w-sm text-sm text-muted-foreground">
                The AI will have complete access to your entire knowledge base, searching across all folders, notes, and
                transcripts to provide comprehensive answers.
              </p>
            </div>
          ) : (
            <>
              <label className="flex items-center gap-2 rounded-lg border border-[var(--border)] px-3 py-2">
                <Search className="h-4 w-4 text-muted-foreground" />
                <input
                  className="flex-1 bg-transparent text-sm outline-none"
                  placeholder={`Search ${tab}s...`}
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                />
              </label>
              <div role="listbox" aria-label={`${tab}s`} className="flex max-h-64 flex-col gap-1 overflow-y-auto">
                {targets.length === 0 ? (
                  <p className="p-4 text-center text-sm text-muted-foreground">{`No ${tab}s found.`}</p>
                ) : (
                  targets.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      role="option"
                      aria-selected={chosen === t.id}
                      onClick={() => setChosen(t.id)}
                      className={cn(
                        "flex items-center justify-between rounded-lg px-3 py-2 text-left hover:bg-white/5",
                        chosen === t.id && "bg-[var(--accent-dim)]",
                      )}
                    >
                      <span>
                        <span className="block text-sm">{t.name}</span>
                        <span className="block text-xs text-muted-foreground">{t.subtitle}</span>
                      </span>
                      {chosen === t.id && <Check aria-label="Chosen" className="h-4 w-4 text-[var(--accent)]" />}
                    </button>
                  ))
                )}
              </div>
            </>
          )}
        </div>
      </div>
      <div className="flex justify-end gap-2 border-t border-[var(--border)] px-6 py-3">
        <button type="button" className="rounded-lg px-4 py-2 text-sm hover:bg-white/5" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          disabled={!canConfirm}
          onClick={confirm}
          className="rounded-lg bg-[var(--accent)] px-4 py-2 text-sm font-medium text-black disabled:opacity-40"
        >
          Confirm Context
        </button>
      </div>
    </Dialog>
  );
}
