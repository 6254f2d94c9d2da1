// A folder's settings: name, description, colour and emoji icon; its passcode lock; and its
// export as a folder bundle. The lock is a mark the program keeps with a passcode: nothing
// else enforces it, so the dialog never presents it as protection. Removing it takes the
// passcode. The passcode lives only in this dialog's field until it is sent.
import { Download, Loader2, Lock, Unlock, X } from "lucide-react";
import { useState } from "react";
import { api, type Folder } from "../../lib/api";
import { cn } from "../../lib/cn";
import { errorText } from "../../lib/errors";
import { iconOf } from "../../lib/folderDrops";
import { pickSaveFile } from "../../lib/shell";
import { useFolderStore } from "../../stores/folders";
import { useToast } from "../shell/Toasts";
import { Dialog } from "../ui/dialog";

export const kFolderColours = ["#3b82f6", "#8b5cf6", "#ec4899", "#f97316", "#10b981", "#6366f1", "#eab308"];

export function FolderSettingsDialog({ folder, onClose }: { folder: Folder; onClose: () => void }) {
  const { showToast } = useToast();
  const [name, setName] = useState(folder.name);
  const [description, setDescription] = useState(folder.description ?? "");
  const [colour, setColour] = useState(folder.color || "#3b82f6");
  const [icon, setIcon] = useState(folder.icon ?? "");
  const [passcode, setPasscode] = useState("");
  const [saving, setSaving] = useState(false);
  const [locking, setLocking] = useState(false);
  const locked = !!useFolderStore((s) => s.folders.find((f) => f.id === folder.id)?.isLocked ?? folder.isLocked);

  const save = async () => {
    if (!name.trim()) {
      showToast("Folder name cannot be empty", "error");
      return;
    }
    setSaving(true);
    try {
      await useFolderStore.getState().updateFolder(folder.id, name.trim(), colour, icon, description.trim());
      showToast("Folder settings saved", "success");
      onClose();
    } catch (e) {
      showToast(`Error saving folder: ${errorText(e)}`, "error");
    } finally {
      setSaving(false);
    }
  };

  const lock = async () => {
    const code = passcode.trim();
    if (!code) {
      showToast("Enter a passcode to lock folder", "error");
      return;
    }
    setLocking(true);
    try {
      await useFolderStore.getState().lockFolder(folder.id, code);
      setPasscode("");
      showToast("Folder locked successfully", "success");
    } catch (e) {
      showToast(`Lock error: ${errorText(e)}`, "error");
    } finally {
      setLocking(false);
    }
  };

  // A matching passcode removes the lock.
  const unlock = async () => {
    const code = passcode.trim();
    if (!code) {
      showToast("Enter passcode to unlock", "error");
      return;
    }
    setLocking(true);
    try {
      const ok = await useFolderStore.getState().unlockFolder(folder.id, code);
      if (!ok) {
        showToast("Incorrect passcode", "error");
        return;
      }
      await api.removeFolderLock(folder.id, code);
      await useFolderStore.getState().fetchFolders();
      setPasscode("");
      showToast("Folder unlocked", "success");
    } catch (e) {
      showToast(`Unlock error: ${errorText(e)}`, "error");
    } finally {
      setLocking(false);
    }
  };

  const exportBundle = async () => {
    try {
      const dest = await pickSaveFile({ filters: [{ name: "LUMORA Bundle", extensions: ["lumora"] }] });
      if (!dest) return;
      await useFolderStore.getState().exportFolder(folder.id, dest, { includeMedia: true, includeStudyMaterials: true });
      showToast("Folder exported successfully", "success");
    } catch (e) {
      showToast(`Export error: ${errorText(e)}`, "error");
    }
  };

  return (
    <Dialog open onClose={onClose} label="Folder Settings" className="max-w-md" overlayClassName="z-[85]">
      <div className="flex items-center gap-3 border-b border-[var(--border)] p-4">
        <span
          className="flex size-10 items-center justify-center rounded-lg text-xl"
          style={{ backgroundColor: `${colour}33` }}
          data-testid="folder-preview"
          aria-hidden="true"
        >
          {icon || "📁"}
        </span>
        <div className="flex-1">
          <h2 className="font-semibold">Folder Settings</h2>
          <p className="text-xs text-[var(--text-muted)]">Configure details, privacy, and export</p>
        </div>
        <button aria-label="Close" onClick={onClose}>
          <X className="size-4" />
        </button>
      </div>
      <div className="flex flex-col gap-4 overflow-y-auto p-4 text-sm">
        <label className="flex flex-col gap-1">
          <span className="text-xs font-semibold">Folder Name</span>
          <input className="input-field" placeholder="Folder name..." value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="flex flex-col gap-1">
          <span className="text-xs font-semibold">Description</span>
          <textarea className="input-field" rows={2} placeholder="Optional folder description..." value={description} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <div className="flex flex-col gap-1">
          <span className="text-xs font-semibold">Color</span>
          <div className="flex items-center gap-1.5" role="group" aria-label="Color">
            {kFolderColours.map((c) => (
              <button
                key={c}
                aria-label={c}
                aria-pressed={colour === c}
                className={cn("size-6 rounded-full border-2", colour === c ? "border-foreground" : "border-transparent")}
                style={{ backgroundColor: c }}
                onClick={() => setColour(c)}
              />
            ))}
            <input type="color" title="Custom color" aria-label="Custom color" value={colour} onChange={(e) => setColour(e.target.value)} className="size-6" />
          </div>
        </div>
        <label className="flex flex-col gap-1">
          <span className="text-xs font-semibold">Emoji Icon</span>
          <input className="input-field w-20" placeholder="📁" value={icon} onChange={(e) => setIcon(iconOf(e.target.value))} />
        </label>

        <section className="flex flex-col gap-2 rounded-lg border border-[var(--border)] p-3" aria-label="Passcode Protection">
          <div className="flex items-center gap-2">
            <span className="text-xs font-semibold">Passcode Protection</span>
            {locked && <span className="badge">Locked</span>}
          </div>
          <p className="text-xs text-[var(--text-muted)]">
            {locked ? "This folder is locked. Enter its passcode to remove the lock." : "A lock marks this folder; removing it needs the passcode."}
          </p>
          <div className="flex gap-2">
            <input
              type="password"
              className="input-field flex-1"
              aria-label="Passcode"
              autoComplete="off"
              placeholder={locked ? "Enter passcode to unlock" : "Set new passcode"}
              // Not controlled: the passcode never becomes a DOM attribute.
              key={locked ? "unlock" : "lock"}
              onChange={(e) => setPasscode(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !locking) void (locked ? unlock() : lock());
              }}
            />
            <button className="btn btn-secondary gap-1" disabled={locking} onClick={() => void (locked ? unlock() : lock())}>
              {locking ? <Loader2 className="size-3.5 animate-spin" /> : locked ? <Unlock className="size-3.5" /> : <Lock className="size-3.5" />}
              {locked ? (locking ? "Unlocking..." : "Unlock") : locking ? "Locking..." : "Lock"}
            </button>
          </div>
        </section>

        <section className="flex flex-col gap-2" aria-label="Data Portability">
          <span className="text-xs font-semibold">Data Portability</span>
          <button className="btn btn-secondary gap-1 self-start" onClick={() => void exportBundle()}>
            <Download className="size-3.5" /> Export Folder Bundle (.lumora)
          </button>
        </section>
      </div>
      <div className="flex justify-end gap-2 border-t border-[var(--border)] p-3">
        <button className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? "Saving..." : "Save Changes"}
        </button>
      </div>
    </Dialog>
  );
}
