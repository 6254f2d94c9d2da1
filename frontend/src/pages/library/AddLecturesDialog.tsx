// "Add Meetings": puts existing lectures into the selected folder.
import { Check } from "lucide-react";
import { useEffect, useState } from "react";
import { useToast } from "../../components/shell/Toasts";
import { Dialog } from "../../components/ui/dialog";
import { SearchField } from "../../components/ui/search-field";
import { shortDate } from "../../lib/dates";
import { errorText } from "../../lib/errors";
import { cn } from "../../lib/cn";
import { useFolderStore } from "../../stores/folders";
import { useLectureStore } from "../../stores/lectures";
import { addCandidates, lengthText, matchesAddSearch, plural } from "./shown";


export function AddLecturesDialog({
  open,
  onClose,
  folderId,
  onSuccess,
}: {
  open: boolean;
  onClose: () => void;
  folderId: string;
  onSuccess: () => void;
}) {
  const lectures = useLectureStore((s) => s.lectures);
  const folders = useFolderStore((s) => s.folders);
  const { showToast } = useToast();
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    if (!open) return;
    setSearch("");
    setSelected([]);
    void useLectureStore.getState().fetchLectures();
    void useFolderStore.getState().fetchFolders().catch(() => {});
  }, [open]);

  if (!open) return null;
  const folderName = folders.find((f) => f.id === folderId)?.name ?? "Folder";
  const candidates = addCandidates(lectures, folderId);
  const shown = candidates.filter((l) => matchesAddSearch(l, search));
  const allShownSelected = shown.length > 0 && shown.every((l) => selected.includes(l.id));
  const toggle = (id: string) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const add = async () => {
    setAdding(true);
    try {
      await useLectureStore.getState().moveLectures(selected, folderId);
      const n = selected.length;
      showToast(`Added ${n} ${plural(n, "meeting", "meetings")} to ${folderName}.`, "success");
      onSuccess();
      onClose();
    } catch (e) {
      showToast(`Error adding meetings: ${errorText(e)}`, "error");
    } finally {
      setAdding(false);
    }
  };

  return (
    <Dialog open onClose={onClose} label="Add Meetings" className="max-w-xl">
      <div className="border-b border-border p-5">
        <h3 className="text-lg font-semibold">
          Add Meetings <span className="text-muted-foreground">· {folderName}</span>
        </h3>
        <p className="text-sm text-muted-foreground">Select meetings to organize into this folder</p>
        <div className="mt-3 flex items-center gap-2">
          <SearchField label="Search meetings to add" className="flex-1" placeholder="Search by title or topic…" value={search} onChange={setSearch} clearable={false} />
          {shown.length > 0 && (
            <button
              className="btn btn-ghost text-xs"
              onClick={() =>
                setSelected((s) =>
                  allShownSelected
                    ? s.filter((id) => !shown.some((l) => l.id === id))
                    : [...s, ...shown.map((l) => l.id).filter((id) => !s.includes(id))],
                )
              }
            >
              {allShownSelected ? "Deselect all" : "Select all"}
            </button>
          )}
        </div>
      </div>
      <div className="flex max-h-96 flex-col overflow-y-auto p-2 text-sm">
        {shown.length === 0 ? (
          <div className="flex flex-col items-center gap-1 p-8 text-center">
            <p className="font-semibold">{search.trim() ? "No matching meetings" : "No available meetings"}</p>
            <p className="text-muted-foreground">
              {search.trim()
                ? "Try a different search term."
                : "All meetings are already organized in this folder or no recordings exist."}
            </p>
          </div>
        ) : (
          shown.map((lecture) => {
            const on = selected.includes(lecture.id);
            const elsewhere = lecture.folderId ? folders.find((f) => f.id === lecture.folderId)?.name : undefined;
            return (
              <button
                key={lecture.id}
                role="checkbox"
                aria-checked={on}
                onClick={() => toggle(lecture.id)}
                className={cn("flex items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-surface-hover", on && "bg-[var(--accent-dim)]")}
              >
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate font-medium">{lecture.title || "Untitled Meeting"}</span>
                  <span className="flex gap-2 text-xs text-muted-foreground">
                    <span>{shortDate(lecture.createdAt)}</span>
                    {lengthText(lecture.durationMs) && <span>{lengthText(lecture.durationMs)}</span>}
                    {elsewhere && <span>in {elsewhere}</span>}
                  </span>
                </span>
                <span className={cn("flex size-4 items-center justify-center rounded border", on ? "border-[var(--accent)] bg-[var(--accent)]" : "border-border")}>
                  {on && <Check className="size-3 text-black" />}
                </span>
              </button>
            );
          })
        )}
      </div>
      <div className="flex items-center justify-between border-t border-border p-3 text-sm">
        <span className="text-muted-foreground">
          {selected.length > 0 ? `${selected.length} selected` : `${candidates.length} available`}
        </span>
        <span className="flex gap-2">
          <button className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button className="btn btn-primary" disabled={selected.length === 0 || adding} onClick={() => void add()}>
            {adding ? "Adding..." : selected.length > 0 ? `Add (${selected.length})` : "Add to Folder"}
          </button>
        </span>
      </div>
    </Dialog>
  );
}
