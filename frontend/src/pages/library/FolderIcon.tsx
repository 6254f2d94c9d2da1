// A folder's icon: an emoji or short text the user chose, else the folder symbol.
import { Folder } from "lucide-react";
import type { Folder as FolderRecord } from "../../lib/api";

export function FolderIcon({ folder }: { folder: Pick<FolderRecord, "icon" | "color"> }) {
  const icon = typeof folder.icon === "string" ? folder.icon.trim() : "";
  if (icon && Array.from(icon).length <= 2) return <span aria-hidden="true">{icon}</span>;
  return <Folder style={folder.color ? { color: folder.color } : undefined} />;
}
