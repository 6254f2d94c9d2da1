// Chooses the folder for all data: the default inside the documents folder, or a custom one.
import { Check, FolderOpen, HardDrive } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useToast } from "../components/shell/Toasts";
import { api } from "../lib/api";
import { cn } from "../lib/cn";
import { errorText } from "../lib/errors";
import { documentDir, pickDirectory } from "../lib/shell";
import { removeItem, setItem, storageKeys } from "../lib/storage";

export const kFallbackStoragePath = "Documents/LUMORA";

export function defaultStoragePath(documents: string): string {
  return `${documents.replace(/[/\\]$/, "")}/LUMORA`;
}

// The folder to confirm: the custom one when its card is chosen and a folder was picked.
export function chosenStoragePath(choice: "default" | "custom", customPath: string, defaultPath: string): string {
  return choice === "custom" && customPath.trim() !== "" ? customPath : defaultPath;
}

export function SetupStoragePage() {
  const navigate = useNavigate();
  const { showToast } = useToast();
  const [defaultPath, setDefaultPath] = useState(kFallbackStoragePath);
  const [customPath, setCustomPath] = useState("");
  const [choice, setChoice] = useState<"default" | "custom">("default");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let gone = false;
    documentDir()
      .then((dir) => !gone && setDefaultPath(defaultStoragePath(dir)))
      .catch(async (e) => {
        console.warn("Could not retrieve system documentDir, using fallback:", errorText(e));
        // The program's current root is the default as long as the library never moved.
        const layout = await api.getStorageLayout().catch(() => null);
        if (!gone && layout?.root) setDefaultPath(layout.root);
      });
    return () => {
      gone = true;
    };
  }, []);

  const browse = async () => {
    try {
      const picked = await pickDirectory({ title: "Select Lumora Storage Vault Location", defaultPath });
      if (typeof picked === "string" && picked) {
        setCustomPath(picked);
        setChoice("custom");
      }
    } catch (e) {
      console.error("Browse directory error:", errorText(e));
      showToast("Unable to open folder selector", "error");
    }
  };

  const confirm = async () => {
    setBusy(true);
    try {
      await api.changeStorageLocation(chosenStoragePath(choice, customPath, defaultPath));
      setItem(storageKeys.hasSetupStoragePath, "true");
      setItem(storageKeys.hasSeenOnboarding, "true");
      removeItem(storageKeys.needsStorageSetup);
      showToast("Storage location configured successfully.", "success");
      navigate("/");
    } catch (e) {
      console.error("Save storage location error:", errorText(e));
      showToast(errorText(e) || "Failed to configure storage location.", "error");
    } finally {
      setBusy(false);
    }
  };

  const card = (active: boolean) =>
    cn("card interactive relative flex cursor-pointer flex-col gap-2 p-5 text-left", active && "lime-glow border-[var(--border-accent)]");

  // Each choice is a radio button over its whole card; the card's own "Browse..." sits above it.
  const chooser = (which: "default" | "custom", name: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={choice === which}
      aria-label={name}
      className="absolute inset-0 z-0 rounded-[inherit]"
      onClick={() => setChoice(which)}
    />
  );

  return (
    <div className="flex h-full flex-col overflow-y-auto bg-background p-10 pt-12">
      <header className="mx-auto mb-8 flex w-full max-w-3xl items-start justify-between gap-6">
        <div>
          <h1 className="text-3xl font-bold">Storage Vault Setup</h1>
          <p className="mt-1 text-lg text-[var(--text-secondary)]">Where should Lumora save your data?</p>
          <p className="mt-1 text-sm text-[var(--text-muted)]">
            All recordings, SQLite databases, transcripts, and AI notes are kept 100% private on your machine.
          </p>
        </div>
        <button className="btn btn-secondary" disabled={busy} onClick={confirm}>
          Use Default &amp; Continue
        </button>
      </header>
      <main className="mx-auto flex w-full max-w-3xl flex-col gap-4">
        <div role="radiogroup" aria-label="Storage location" className="contents">
        <div className={card(choice === "default")}>
          {chooser("default", "Default Documents Directory")}
          <div className="pointer-events-none flex items-center gap-2 font-semibold">
            <HardDrive className="size-4" /> Default Documents Directory
            <span className="badge bg-[var(--accent-dim)] text-[var(--accent)]">Recommended</span>
            {choice === "default" && <Check className="ml-auto size-4 text-[var(--accent)]" />}
          </div>
          <code className="pointer-events-none text-xs text-[var(--text-secondary)]" data-testid="default-path">
            {defaultPath}
          </code>
          <p className="pointer-events-none text-xs text-[var(--text-muted)]">Standard directory. No additional configuration needed.</p>
        </div>
        <div className={card(choice === "custom")}>
          {chooser("custom", "Custom Storage Vault")}
          <div className="pointer-events-none flex items-center gap-2 font-semibold">
            <FolderOpen className="size-4" /> Custom Storage Vault
            <button
              className="btn btn-secondary pointer-events-auto relative z-10 ml-auto py-1"
              onClick={(e) => {
                e.stopPropagation();
                void browse();
              }}
            >
              Browse...
            </button>
          </div>
          <code className="pointer-events-none text-xs text-[var(--text-secondary)]">{customPath || "Click Browse to select a custom folder..."}</code>
          <p className="pointer-events-none text-xs text-[var(--text-muted)]">
            Ideal if you want to store your meetings on an external drive or secondary partition.
          </p>
        </div>
        </div>
        <button className="btn btn-primary mt-4 py-3" disabled={busy} onClick={confirm}>
          {busy ? "Configuring Vault..." : "Confirm & Enter Workspace"}
        </button>
        <p className="text-center text-xs text-[var(--text-muted)]">
          You can always change your storage location later in Settings → Storage.
        </p>
      </main>
    </div>
  );
}
