// The floating bar of actions for the selected lectures (library and trash).
import { Archive, Download, Folder, RotateCcw, Trash2, X } from "lucide-react";

export interface MultiSelectBarProps {
  selectedCount: number;
  mode: "library" | "trash";
  onDelete?: () => void;
  onHardDelete?: () => void;
  onRestore?: () => void;
  onArchive?: () => void;
  onMoveToFolder?: () => void;
  onExport?: () => void;
  onClear: () => void;
}

export function MultiSelectBar({
  selectedCount,
  mode,
  onDelete,
  onHardDelete,
  onRestore,
  onArchive,
  onMoveToFolder,
  onExport,
  onClear,
}: MultiSelectBarProps) {
  if (selectedCount === 0) return null;
  return (
    <div
      role="toolbar"
      aria-label="Selection"
      className="fixed bottom-6 left-1/2 z-[75] flex -translate-x-1/2 items-center gap-2 rounded-full border border-border bg-surface-raised px-4 py-2 text-sm shadow-lg"
      onClick={(e) => e.stopPropagation()}
    >
      <span className="font-semibold">{selectedCount}</span>
      <span className="mr-2 text-muted-foreground">selected</span>
      {mode === "trash" ? (
        <>
          <button className="btn btn-ghost" onClick={onRestore}>
            <RotateCcw className="size-4" /> Restore
          </button>
          <button className="btn btn-danger" onClick={onHardDelete ?? onDelete}>
            <Trash2 className="size-4" /> Delete forever
          </button>
        </>
      ) : (
        <>
          {onMoveToFolder && (
            <button className="btn btn-ghost" onClick={onMoveToFolder}>
              <Folder className="size-4" /> Move to folder
            </button>
          )}
          {onExport && (
            <button className="btn btn-ghost" onClick={onExport}>
              <Download className="size-4" /> Export
            </button>
          )}
          {onArchive && (
            <button className="btn btn-ghost" onClick={onArchive}>
              <Archive className="size-4" /> Archive
            </button>
          )}
          <button className="btn btn-danger" onClick={onDelete}>
            <Trash2 className="size-4" /> Move to trash
          </button>
        </>
      )}
      <button aria-label="Deselect all" title="Deselect all" className="ml-1 rounded-full p-1 hover:bg-surface-hover" onClick={onClear}>
        <X className="size-4" />
      </button>
    </div>
  );
}
