// Storage & Data: the disk breakdown, the Markdown vault, moving the storage folder, database
// backups and freeing the space of recorded videos.
import { motion } from "framer-motion";
import { HardDrive, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useToast } from "../../components/shell/Toasts";
import { Switch } from "../../components/ui/switch";
import { api, type StorageBreakdown } from "../../lib/api";
import { localDate } from "../../lib/dates";
import { errorText } from "../../lib/errors";
import { showConfirm } from "../../stores/confirm";
import { useLectureStore } from "../../stores/lectures";
import { useSettingsStore } from "../../stores/settings";
import { quietly } from "./GeneralTab";
import { formatSize } from "./options";
import { Section, TabHeading } from "./parts";

const kSegments = [
  { key: "videosBytes", label: "Videos", colour: "bg-purple-500" },
  { key: "databaseBytes", label: "Database", colour: "bg-blue-500" },
  { key: "logsBytes", label: "Logs & Cache", colour: "bg-amber-500" },
] as const;

function Breakdown({ breakdown }: { breakdown: StorageBreakdown | null }) {
  if (!breakdown || !(breakdown.totalBytes > 0))
    return <p className="text-sm text-muted-foreground">Calculating disk usage...</p>;
  return (
    <>
      <div className="flex h-3 w-full overflow-hidden rounded-full bg-surface-raised" data-testid="breakdown-bar">
        {kSegments.map(({ key, label, colour }, i) => (
          <motion.div
            key={key}
            aria-label={label}
            className={colour}
            initial={{ width: 0 }}
            animate={{ width: `${(breakdown[key] / breakdown.totalBytes) * 100}%` }}
            transition={{ duration: 0.6, delay: i * 0.1 }}
          />
        ))}
      </div>
      <div className="flex flex-wrap gap-4 text-xs">
        {kSegments.map(({ key, label, colour }) => (
          <span key={key} className="flex items-center gap-1.5">
            <span className={`size-2 rounded-full ${colour}`} />
            {`${label}: ${formatSize(breakdown[key])}`}
          </span>
        ))}
      </div>
    </>
  );
}

export function StorageTab() {
  const settings = useSettingsStore((s) => s.settings);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const lectures = useLectureStore((s) => s.lectures);
  const { showToast } = useToast();
  const [breakdown, setBreakdown] = useState<StorageBreakdown | null>(null);
  const [newPath, setNewPath] = useState("");
  const [moving, setMoving] = useState(false);
  const [backupPath, setBackupPath] = useState("");
  const [backingUp, setBackingUp] = useState(false);
  const live = useRef(true);

  const loadBreakdown = useCallback(async () => {
    try {
      const answer = await api.getStorageBreakdown();
      if (live.current) setBreakdown(answer);
    } catch (e) {
      console.error("Failed to read the storage breakdown:", errorText(e));
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void useLectureStore.getState().fetchLectures();
    void loadBreakdown();
    return () => {
      live.current = false;
    };
  }, [loadBreakdown]);

  const move = async () => {
    const target = newPath.trim();
    if (!target) return;
    setMoving(true);
    try {
      await api.changeStorageLocation(target);
      await useSettingsStore.getState().fetchSettings();
      setNewPath("");
      void loadBreakdown();
      showToast("Storage location updated successfully.", "success");
    } catch (e) {
      showToast(`Failed to move storage location. ${errorText(e)}`, "error");
    } finally {
      if (live.current) setMoving(false);
    }
  };

  const backup = async () => {
    const target = backupPath.trim();
    if (!target) return;
    setBackingUp(true);
    try {
      await api.backupDatabase(target);
      showToast("Database backup created successfully!", "success");
      setBackupPath("");
    } catch (e) {
      showToast(`Backup failed: ${errorText(e)}`, "error");
    } finally {
      if (live.current) setBackingUp(false);
    }
  };

  const freeSpace = async (id: string, title: string) => {
    const ok = await showConfirm(
      `Delete video recording for "${title}"? Notes, transcripts, and action items will remain completely intact.`,
    );
    if (!ok) return;
    try {
      await api.deleteVideoAsset(id);
      await useLectureStore.getState().fetchLectures();
      void loadBreakdown();
      showToast("Video recording deleted to free up space.", "info");
    } catch (e) {
      showToast(`Failed to delete video: ${errorText(e)}`, "error");
    }
  };

  const withVideo = lectures.filter((l) => l.videoPath);

  return (
    <div className="flex flex-col gap-5">
      <TabHeading
        title="Storage & Data"
        subtitle="Monitor disk usage, manage your local SQLite database, and configure external note vaults."
      />
      <Section
        title="Disk Capacity Breakdown"
        description="Space consumed by audio, video recordings, databases, and logs"
        aside={<span className="badge">Total: {formatSize(breakdown?.totalBytes ?? 0)}</span>}
      >
        <Breakdown breakdown={breakdown} />
      </Section>
      <Section
        title="Markdown Vault Sync (Obsidian / Logseq)"
        description="Automatically write structured Markdown notes into your personal knowledge base"
        aside={
          <Switch
            label="Markdown Vault Sync"
            checked={settings.autoExportMarkdown === true}
            onChange={(on) => quietly(updateSettings({ autoExportMarkdown: on }))}
          />
        }
      >
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Vault Directory Absolute Path</span>
          <input
            className="input-field"
            placeholder="e.g. C:\Users\Username\Documents\ObsidianVault\Meetings"
            value={settings.markdownExportPath ?? ""}
            onChange={(e) => quietly(updateSettings({ markdownExportPath: e.target.value }))}
          />
        </label>
        <p className="text-xs text-muted-foreground">
          When enabled, every completed meeting is exported as a clean Markdown file with YAML frontmatter, action items, and
          timestamps.
        </p>
      </Section>
      <Section title="Storage Location & Migration" description="Root directory on disk where databases, audio files, and cache are saved">
        <div className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Current Directory</span>
          <code className="rounded-md bg-surface-raised px-3 py-2 text-xs" data-testid="current-directory">
            {settings.storageRootPath || "Default (Documents/LUMORA)"}
          </code>
        </div>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Migrate to New Location</span>
          <span className="flex gap-2">
            <input
              className="input-field flex-1"
              placeholder="e.g. D:\LUMORA_Vault"
              value={newPath}
              onChange={(e) => setNewPath(e.target.value)}
            />
            <button className="btn btn-primary" disabled={!newPath.trim() || moving} onClick={() => void move()}>
              Move Files
            </button>
          </span>
        </label>
        <p className="text-xs text-muted-foreground">Safely moves all SQLite databases, images, and transcripts to the target drive.</p>
      </Section>
      <Section
        title="SQLite Database Backup"
        description="Export a snapshot of all meeting notes, transcripts, and intelligence into a standalone file"
      >
        <span className="flex gap-2">
          <input
            className="input-field flex-1"
            aria-label="Backup destination"
            placeholder="e.g. D:\Backups\lumora_backup.sqlite"
            value={backupPath}
            onChange={(e) => setBackupPath(e.target.value)}
          />
          <button className="btn btn-primary" disabled={!backupPath.trim() || backingUp} onClick={() => void backup()}>
            {backingUp ? "Exporting..." : "Export Backup"}
          </button>
        </span>
      </Section>
      {withVideo.length > 0 && (
        <Section
          title="Video Asset Cleanup"
          description="Reclaim gigabytes of space by deleting raw screen recordings while keeping notes"
        >
          <ul className="flex flex-col divide-y divide-border">
            {withVideo.map((lecture) => (
              <li key={lecture.id} className="flex items-center gap-3 py-2 text-sm">
                <HardDrive className="size-4 text-muted-foreground" />
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="truncate font-medium">{lecture.title}</span>
                  <span className="text-xs text-muted-foreground">{`${localDate(lecture.createdAt)} • Video recording saved`}</span>
                </span>
                <button className="btn btn-ghost text-xs" onClick={() => void freeSpace(lecture.id, lecture.title)}>
                  <Trash2 className="size-3.5" /> Free Space
                </button>
              </li>
            ))}
          </ul>
        </Section>
      )}
    </div>
  );
}
