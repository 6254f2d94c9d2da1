// The trash ("/trash"): soft-deleted lectures, restored one by one, by selection or all at
// once, deleted for good by selection, or removed entirely by emptying the trash. The page
// keeps its own list and has the library reload after every change.
import { FileText, RefreshCw, RotateCcw, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type Lecture } from "../lib/api";
import { cn } from "../lib/cn";
import { showConfirm } from "../stores/confirm";
import { useLectureStore } from "../stores/lectures";
import { MultiSelectBar } from "./library/MultiSelectBar";
import { plural } from "./library/shown";

export const kConfirmWindowMs = 3000;
export const kMinSpinMs = 500;
const kDayMs = 86_400_000;

// "today" under one day, else "{d}d ago".
export function deletedText(deletedAt: number | null | undefined, now: number): string {
  const days = Math.floor((now - (deletedAt ?? now)) / kDayMs);
  return days <= 0 ? "today" : `${days}d ago`;
}

export function TrashPage() {
  const [list, setList] = useState<Lecture[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [emptying, setEmptying] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const confirmTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loads = useRef(0);
  const live = useRef(true);

  // Only the latest load's answer is applied; a failure leaves the list as it was.
  const load = useCallback(async () => {
    const load = ++loads.current;
    try {
      const trash = await api.listTrash();
      if (live.current && load === loads.current) setList(trash);
    } catch (e) {
      console.error("Failed to load the trash:", e);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
      if (confirmTimer.current) clearTimeout(confirmTimer.current);
    };
  }, [load]);

  // Runs a change, then reloads the trash and the library.
  const change = async (run: () => Promise<unknown>) => {
    try {
      await run();
    } catch (e) {
      console.error("Trash action failed:", e);
      return;
    }
    await load();
    void useLectureStore.getState().fetchLectures();
  };

  const restore = (ids: string[]) => change(() => api.restoreLectures(ids));

  const refresh = async () => {
    setRefreshing(true);
    const started = Date.now();
    try {
      await load();
    } finally {
      const rest = Math.max(0, kMinSpinMs - (Date.now() - started));
      setTimeout(() => live.current && setRefreshing(false), rest);
    }
  };

  const emptyTrash = async () => {
    if (!confirming) {
      setConfirming(true);
      confirmTimer.current = setTimeout(() => setConfirming(false), kConfirmWindowMs);
      return;
    }
    if (confirmTimer.current) clearTimeout(confirmTimer.current);
    setEmptying(true);
    await change(() => api.emptyTrash());
    if (!live.current) return;
    setEmptying(false);
    setConfirming(false);
    setSelected([]);
  };

  const toggle = (id: string) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  const now = Date.now();

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 p-8">
      <header className="flex flex-wrap items-center gap-3">
        <div className="mr-auto">
          <h1 className="text-2xl font-bold">Trash</h1>
          <p className="text-sm text-muted-foreground">{`${list.length} ${plural(list.length, "lecture", "lectures")}`}</p>
        </div>
        <button className="btn btn-ghost" title="Refresh Trash" onClick={() => void refresh()}>
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} /> Refresh
        </button>
        {list.length > 0 && (
          <>
            <button className="btn btn-secondary" onClick={() => void restore(list.map((l) => l.id))}>
              <RotateCcw className="size-4" /> Restore all
            </button>
            <button className="btn btn-danger" disabled={emptying} onClick={() => void emptyTrash()}>
              <Trash2 className="size-4" /> {confirming ? "⚠ Click again to confirm" : "Empty Trash"}
            </button>
          </>
        )}
      </header>
      {list.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-24 text-center">
          <p className="text-lg font-semibold">Trash is empty</p>
          <p className="text-sm text-muted-foreground">Deleted lectures appear here before being permanently removed.</p>
        </div>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {list.map((lecture) => {
            const on = selected.includes(lecture.id);
            return (
              <li
                key={lecture.id}
                data-lecture-id={lecture.id}
                className={cn(
                  "relative flex items-center gap-3 rounded-lg border px-4 py-3 text-sm",
                  on ? "border-destructive/40 bg-destructive-dim" : "border-border hover:bg-surface-hover",
                )}
              >
                {/* Selecting: a toggle button over the whole row, beside the row's Restore. */}
                <button
                  type="button"
                  aria-pressed={on}
                  aria-label={lecture.title || "Untitled"}
                  className="absolute inset-0 z-0 rounded-[inherit]"
                  onClick={() => toggle(lecture.id)}
                />
                <span className="pointer-events-none flex size-8 items-center justify-center rounded-md bg-surface-raised">
                  {on ? <span className="font-bold text-destructive">✓</span> : <FileText className="size-4 text-muted-foreground" />}
                </span>
                <span className="pointer-events-none flex min-w-0 flex-1 flex-col">
                  <span className="truncate font-medium">{lecture.title}</span>
                  <span className="text-xs text-muted-foreground">
                    {`${lecture.course ? `${lecture.course} · ` : ""}Deleted ${deletedText(lecture.deletedAt, now)}`}
                  </span>
                </span>
                <button
                  className="btn btn-ghost relative z-10 text-xs"
                  onClick={(e) => {
                    e.stopPropagation();
                    void restore([lecture.id]);
                  }}
                >
                  <RotateCcw className="size-3.5" /> Restore
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <MultiSelectBar
        selectedCount={selected.length}
        mode="trash"
        onRestore={() => {
          const ids = selected;
          setSelected([]);
          void restore(ids);
        }}
        onHardDelete={async () => {
          const ids = selected;
          const ok = await showConfirm(`Are you sure you want to permanently delete ${ids.length} lectures? This cannot be undone.`);
          if (!ok) return;
          await change(() => api.hardDeleteLectures(ids));
          setSelected([]);
        }}
        onClear={() => setSelected([])}
      />
    </div>
  );
}
