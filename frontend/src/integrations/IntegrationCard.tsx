// One plug-in in the hub: icon in its colours, the active-engine and connection marks, title,
// blurb and the category footer. A click opens its setup dialog.
import { useEffect, useState } from "react";
import { cn } from "../lib/cn";
import { useSettingsStore } from "../stores/settings";
import { AuthManager, type CredentialHint } from "./AuthManager";
import { connectionState } from "./hub";
import { cardText, categoryLabel, isActiveEngine, pluginColours, pluginIcon } from "./presentation";
import type { IntegrationPlugin } from "./types";

// The connection and the saved credential's hint, checked when the card appears.
export function useConnection(plugin: IntegrationPlugin) {
  const [connected, setConnected] = useState(false);
  const [hint, setHint] = useState<CredentialHint | null>(null);
  useEffect(() => {
    let live = true;
    void connectionState(plugin).then((on) => live && setConnected(on));
    if (plugin.auth.type === "api_key")
      void AuthManager.savedHint(plugin.manifest.id, plugin.auth.shownPart).then((h) => live && setHint(h));
    return () => {
      live = false;
    };
  }, [plugin]);
  return { connected, hint };
}

export function CredentialNote({ hint }: { hint: CredentialHint | null }) {
  if (!hint?.saved) return null;
  return (
    <span className="font-mono text-[11px] text-muted-foreground" data-testid="credential-hint">
      {hint.lastFour ? `Saved •••• ${hint.lastFour}` : "Saved"}
    </span>
  );
}

export function PluginIcon({ plugin, className }: { plugin: IntegrationPlugin; className?: string }) {
  const Icon = pluginIcon(plugin.manifest.icon);
  const colours = pluginColours(plugin.manifest.id);
  return (
    <span className={cn("flex size-10 shrink-0 items-center justify-center rounded-xl border", colours.background, colours.border, className)}>
      <Icon className={cn("size-5", colours.icon)} />
    </span>
  );
}

export function IntegrationCard({ plugin, onOpen }: { plugin: IntegrationPlugin; onOpen: () => void }) {
  const aiProvider = useSettingsStore((s) => s.settings.aiProvider);
  const { connected, hint } = useConnection(plugin);
  const { title, blurb } = cardText(plugin);
  const builtIn = plugin.auth.type === "none";
  const activeEngine = plugin.manifest.category === "AI Providers" && isActiveEngine(aiProvider, plugin.manifest.id);
  return (
    <button
      className="card interactive flex flex-col gap-3 p-5 text-left"
      onClick={onOpen}
      data-testid={`integration-${plugin.manifest.id}`}
    >
      <div className="flex items-start justify-between gap-2">
        <PluginIcon plugin={plugin} />
        <div className="flex flex-wrap items-center justify-end gap-1.5 text-[11px] font-semibold">
          {activeEngine && <span className="badge text-[var(--accent)]"> Active Engine</span>}
          {builtIn ? (
            <span className="badge">Built-in</span>
          ) : (
            connected && (
              <span className="badge flex items-center gap-1 text-success">
                <span className="status-dot connected animate-pulse" /> Connected
              </span>
            )
          )}
        </div>
      </div>
      <div className="flex flex-col gap-1">
        <span className="font-semibold">{title}</span>
        <span className="text-sm text-muted-foreground">{blurb}</span>
        <CredentialNote hint={hint} />
      </div>
      <div className="mt-auto flex items-center justify-between border-t border-border pt-3 text-xs">
        <span className="text-muted-foreground">{categoryLabel(plugin.manifest.category)}</span>
        <span className="font-semibold text-[var(--accent)]">{connected || builtIn ? "Configure" : "Connect"}</span>
      </div>
    </button>
  );
}
