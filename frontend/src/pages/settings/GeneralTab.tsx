// General: theme, automatic recording, start at log-on, the browser extension's state and the
// two languages.
import { Check, ExternalLink, Monitor, Moon, Sun } from "lucide-react";
import { useEffect, useState } from "react";
import { Switch } from "../../components/ui/switch";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { buildConfig } from "../../lib/config";
import { errorText } from "../../lib/errors";
import { autostart, openExternal } from "../../lib/shell";
import { switchTheme } from "../../lib/theme";
import { useSettingsStore } from "../../stores/settings";
import { isActiveTheme, kInterfaceLanguages, kSpokenLanguages, kThemes } from "./options";
import { Section, TabHeading } from "./parts";

const kThemeIcons = { dark: Moon, light: Sun, system: Monitor };

// The store rolls a refused change back and logs it; the controls show nothing more.
export function quietly(change: Promise<void>) {
  change.catch(() => {});
}

// Whether a browser extension is connected: asked once, then followed through its event
// while the tab is shown.
function useExtensionConnected(): boolean {
  const [connected, setConnected] = useState(false);
  useEffect(() => {
    let live = true;
    let off: (() => Promise<void>) | null = null;
    api
      .isExtensionConnected()
      .then((on) => live && setConnected(on === true))
      .catch((e) => console.error("Failed to read the extension state:", errorText(e)));
    api
      .onExtensionStatusChanged((on) => live && setConnected(on === true))
      .then((unsubscribe) => {
        if (live) off = unsubscribe;
        else void unsubscribe();
      })
      .catch(() => {});
    return () => {
      live = false;
      void off?.();
    };
  }, []);
  return connected;
}

// Start at log-on: unknown (switch disabled) until read; a refused change flips back.
function useAutostart(): [boolean | null, (on: boolean) => void] {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    autostart
      .isEnabled()
      .then((on) => live && setEnabled(on === true))
      .catch((e) => {
        console.error("Failed to read the start-at-log-on state:", errorText(e));
        if (live) setEnabled(false);
      });
    return () => {
      live = false;
    };
  }, []);
  const change = (on: boolean) => {
    setEnabled(on);
    (on ? autostart.enable() : autostart.disable()).catch((e) => {
      console.error("Failed to change start at log-on:", errorText(e));
      setEnabled(!on);
    });
  };
  return [enabled, change];
}

export function GeneralTab() {
  const settings = useSettingsStore((s) => s.settings);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const extension = useExtensionConnected();
  const [launchAtLogin, setLaunchAtLogin] = useAutostart();

  return (
    <div className="flex flex-col gap-5">
      <TabHeading
        title="General Preferences"
        subtitle="Configure application appearance, meeting auto-recording, and localization settings."
      />
      <Section title="Application Theme" description="Select your preferred color scheme across all windows and overlays">
        <div className="grid grid-cols-3 gap-3">
          {kThemes.map(({ value, label, hint }) => {
            const Icon = kThemeIcons[value];
            const active = isActiveTheme(settings.theme, value);
            return (
              <button
                key={value}
                aria-pressed={active}
                onClick={(e) => {
                  const target = e.currentTarget;
                  switchTheme(value, (theme) => quietly(updateSettings({ theme })), { element: target });
                }}
                className={cn(
                  "flex flex-col items-start gap-1 rounded-lg border p-4 text-left",
                  active ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border hover:bg-surface-hover",
                )}
              >
                <Icon className="size-4" />
                <span className="font-semibold">{label}</span>
                <span className="text-xs text-muted-foreground">{hint}</span>
                {active && (
                  <span className="mt-1 flex items-center text-xs font-semibold text-[var(--accent)]">
                    <Check className="size-3" /> Active
                  </span>
                )}
              </button>
            );
          })}
        </div>
      </Section>
      <Section
        title="Bulletproof Auto-Record"
        description="Automatically start recording when a scheduled calendar meeting starts or when browser extension detects a meeting"
        aside={
          <Switch
            label="Bulletproof Auto-Record"
            checked={settings.autoStartRecording !== false}
            onChange={(on) => quietly(updateSettings({ autoStartRecording: on }))}
          />
        }
      />
      <Section
        title="Launch on System Startup"
        description="Automatically start Lumora quietly in the system tray when Windows boots so meetings are never missed"
        aside={
          <Switch
            label="Launch on System Startup"
            checked={launchAtLogin === true}
            disabled={launchAtLogin === null}
            onChange={setLaunchAtLogin}
          />
        }
      />
      <Section
        title="Browser Extension Companion"
        description="Captures Google Meet, Zoom web audio, and active browser tab notes directly into your local database."
        aside={
          <span className="badge flex items-center gap-1.5" data-testid="extension-badge">
            <span className={cn("status-dot", extension ? "connected animate-pulse" : "disconnected")} />
            {extension ? "Connected (ws://127.0.0.1:1421)" : "Not Connected"}
          </span>
        }
      >
        <button className="btn btn-secondary self-start" onClick={() => void openExternal(buildConfig.extensionInstallUrl)}>
          <ExternalLink className="size-4" /> {extension ? "Companion Docs" : "Install Extension"}
        </button>
      </Section>
      <Section title="Global Localization" description="Select your interface language and spoken meeting acoustics">
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">App Interface Language</span>
          <span className="text-xs text-muted-foreground">Controls menus, labels, toolbars, and system dialogues</span>
          <select
            className="input-field"
            value={settings.language}
            onChange={(e) => quietly(updateSettings({ language: e.target.value }))}
          >
            {kInterfaceLanguages.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Default Spoken Meeting Language</span>
          <span className="text-xs text-muted-foreground">
            Setting this accurately improves transcription and AI reasoning speed
          </span>
          <select
            className="input-field"
            value={settings.spokenLanguage ?? "auto"}
            onChange={(e) => quietly(updateSettings({ spokenLanguage: e.target.value }))}
          >
            {kSpokenLanguages.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </Section>
    </div>
  );
}
