// "Move to Folder": choose a folder (or none) for the selected lectures.
import { FolderMinus } from "lucide-react";
import { useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { SearchField } from "../../components/ui/search-field";
import type { Folder } from "../../lib/api";
import { FolderIcon } from "./FolderIcon";
import { plural } from "./shown";

export function MoveDialog({
  count,
  folders,
  onMove,
  onClose,
}: {
  count: number;
  folders: Folder[];
  onMove: (folderId: string | null) => void;
  onClose: () => void;
}) {
  const [search, setSearch] = useState("");
  const needle = search.trim().toLowerCase();
  const shown = folders.filter((f) => f.name.toLowerCase().includes(needle));
  return (
    <Dialog open onClose={onClose} label="Move to Folder" className="max-w-md">
      <div className="border-b border-border p-5">
        <h3 className="text-lg font-semibold">Move to Folder</h3>
        <p className="text-sm text-muted-foreground">{`Move ${count} selected meeting${plural(count, "", "s")}`}</p>
      </div>
      <div className="flex flex-col gap-2 overflow-y-auto p-4 text-sm">
        <SearchField label="Search folders" placeholder="Search folders…" value={search} onChange={setSearch} />
        <button
          className="flex items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-surface-hover"
          onClick={() => onMove(null)}
        >
          <FolderMinus className="size-4" />
          <span className="flex flex-col">
            <span className="font-medium">No Folder (Root Library)</span>
            <span className="text-xs text-muted-foreground">Remove from any folder</span>
          </span>
        </button>
        {shown.length === 0 ? (
          <p className="px-3 py-4 text-center text-muted-foreground">
            {folders.length === 0 ? "No folders created yet" : "No matching folders found"}
          </p>
        ) : (
          shown.map((folder) => (
            <button
              key={folder.id}
              className="flex items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-surface-hover [&_svg]:size-4"
              onClick={() => onMove(folder.id)}
            >
              <FolderIcon folder={folder} /> {folder.name}
            </button>
          ))
        )}
      </div>
      <div className="flex justify-end border-t border-border p-3">
        <button className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
