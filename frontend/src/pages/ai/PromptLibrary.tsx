// Saved prompts: the list on the left (built-in ones drop their body into the input at once),
// the create or edit form on the right.
import { Plus, Star, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { showConfirm } from "../../stores/confirm";

export interface SavedPrompt {
  id: string;
  name: string;
  body: string;
  category?: string | null;
  isFavorite: boolean;
  isBuiltin: boolean;
}

interface Form {
  id: string | null;
  name: string;
  category: string;
  body: string;
}

export function PromptLibrary({ open, onClose, onUse }: { open: boolean; onClose: () => void; onUse: (body: string) => void }) {
  const [prompts, setPrompts] = useState<SavedPrompt[]>([]);
  const [loading, setLoading] = useState(false);
  const [form, setForm] = useState<Form | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setPrompts(((await api.listPrompts()) as SavedPrompt[]) ?? []);
    } catch (e) {
      console.error("Failed to load prompts", e);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!open) return;
    setForm(null);
    void load();
  }, [open, load]);

  const use = (body: string) => {
    onUse(body);
    onClose();
  };

  const pick = (p: SavedPrompt) => {
    if (p.isBuiltin) return use(p.body);
    setForm({ id: p.id, name: p.name, category: p.category ?? "", body: p.body });
  };

  const toggleFavorite = async (p: SavedPrompt) => {
    try {
      await api.togglePromptFavorite(p.id, !p.isFavorite);
      await load();
    } catch (e) {
      console.error("Failed to toggle favorite", e);
    }
  };

  const save = async () => {
    if (!form || !form.name.trim() || !form.body.trim()) return;
    const category = form.category.trim() ? form.category : undefined;
    try {
      if (form.id) await api.updatePrompt(form.id, form.name, form.body, category);
      else await api.createPrompt(form.name, form.body, category);
      await load();
      setForm(null);
    } catch (e) {
      console.error("Failed to save prompt", e);
    }
  };

  const remove = async (id: string) => {
    if (!(await showConfirm("Are you sure you want to delete this prompt?"))) return;
    try {
      await api.deletePrompt(id);
      setForm(null);
      await load();
    } catch (e) {
      console.error("Failed to delete prompt", e);
    }
  };

  const field = "w-full rounded-lg border border-[var(--border)] bg-transparent px-3 py-2 text-sm outline-none focus:border-[var(--accent)]";

  return (
    <Dialog open={open} onClose={onClose} label="Prompt Library" className="w-[820px] max-w-[95vw] p-0">
      <div className="flex items-center justify-between border-b border-[var(--border)] px-5 py-3">
        <h2 className="font-semibold">Prompt Library</h2>
        <button type="button" aria-label="Close" className="rounded p-1 hover:bg-white/10" onClick={onClose}>
          <X className="h-4 w-4" />
        </button>
      </div>
      <div className="flex h-[440px]">
        <div className="flex w-64 flex-col gap-1 overflow-y-auto border-r border-[var(--border)] p-3">
          <button
            type="button"
            className="mb-2 flex items-center gap-2 rounded-lg bg-[var(--accent-dim)] px-3 py-2 text-sm text-[var(--accent)]"
            onClick={() => setForm({ id: null, name: "", category: "", body: "" })}
          >
            <Plus className="h-4 w-4" /> New Prompt
          </button>
          {loading ? (
            <p className="p-2 text-sm text-muted-foreground">Loading...</p>
          ) : prompts.length === 0 ? (
            <p className="p-2 text-sm text-muted-foreground">No prompts saved.</p>
          ) : (
            prompts.map((p) => (
              <div
                key={p.id}
                data-prompt-id={p.id}
                className={cn(
                  "group flex items-center gap-2 rounded-lg px-3 py-2 hover:bg-white/5",
                  form?.id === p.id && "bg-white/5",
                )}
              >
                <button type="button" className="min-w-0 flex-1 text-left" onClick={() => pick(p)}>
                  <span className="block truncate text-sm">{p.name}</span>
                  <span className="block truncate text-xs text-muted-foreground">{p.category || "Uncategorized"}</span>
                </button>
                <button
                  type="button"
                  aria-label={p.isFavorite ? "Unfavorite" : "Favorite"}
                  aria-pressed={p.isFavorite}
                  onClick={() => void toggleFavorite(p)}
                >
                  <Star className={cn("h-4 w-4", p.isFavorite ? "fill-amber-400 text-amber-400" : "text-muted-foreground")} />
                </button>
              </div>
            ))
          )}
        </div>
        <div className="flex flex-1 flex-col p-5">
          {!form ? (
            <p className="m-auto text-sm text-muted-foreground">Select a prompt to edit or create a new one.</p>
          ) : (
            <div className="flex flex-1 flex-col gap-3">
              <div className="flex items-center justify-between">
                <h3 className="font-semibold">{form.id ? "Edit Prompt" : "Create Prompt"}</h3>
                {form.id && (
                  <button
                    type="button"
                    title="Delete Prompt"
                    aria-label="Delete Prompt"
                    className="rounded p-1 text-red-400 hover:bg-red-500/10"
                    onClick={() => void remove(form.id!)}
                  >
                    <Trash2 className="h-4 w-4" />
                  </button>
                )}
              </div>
              <label className="flex flex-col gap-1 text-xs text-muted-foreground">
                Name
                <input className={field} placeholder="E.g., Summarize Code" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
              </label>
              <label className="flex flex-col gap-1 text-xs text-muted-foreground">
                Category
                <input className={field} placeholder="E.g., Programming" value={form.category} onChange={(e) => setForm({ ...form, category: e.target.value })} />
              </label>
              <label className="flex flex-1 flex-col gap-1 text-xs text-muted-foreground">
                Prompt Body
                <textarea
                  className={cn(field, "flex-1 resize-none")}
                  placeholder="Enter your prompt template here..."
                  value={form.body}
                  onChange={(e) => setForm({ ...form, body: e.target.value })}
                />
              </label>
              <div className="flex items-center justify-between">
                {form.id ? (
                  <button type="button" className="text-sm text-[var(--accent)] hover:underline" onClick={() => use(form.body)}>
                    Use this prompt
                  </button>
                ) : (
                  <span />
                )}
                <div className="flex gap-2">
                  <button type="button" className="rounded-lg px-4 py-2 text-sm hover:bg-white/5" onClick={() => setForm(null)}>
                    Cancel
                  </button>
                  <button
                    type="button"
                    disabled={!form.name.trim() || !form.body.trim()}
                    className="rounded-lg bg-[var(--accent)] px-4 py-2 text-sm font-medium text-black disabled:opacity-40"
                    onClick={() => void save()}
                  >
                    Save
                  </button>
                </div>
              </div>
            </div>
          )}
        </div>
      </div>
    </Dialog>
  );
}
