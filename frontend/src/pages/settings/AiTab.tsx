// AI & Intelligence: the primary inference engine (the AI-provider plug-ins), the
// transcription engine, semantic search and the retry budget.
import { Check } from "lucide-react";
import { Link } from "react-router-dom";
import { Switch } from "../../components/ui/switch";
import { PluginIcon } from "../../integrations/IntegrationCard";
import { pluginManager } from "../../integrations/PluginManager";
import { isActiveEngine } from "../../integrations/presentation";
import { cn } from "../../lib/cn";
import { useSettingsStore } from "../../stores/settings";
import { quietly } from "./GeneralTab";
import { kRetryChoices } from "./options";
import { Section, TabHeading } from "./parts";

const kLocalEngines = new Set(["lumora.ollama", "lumora.lmstudio"]);

const kTranscriptionEngines = [
  {
    value: "gemini",
    label: "Gemini Cloud API",
    text: "Ultra-fast cloud processing with automatic punctuation, speaker diarization, and multilingual accuracy.",
    footer: "⚡ Recommended for fast turnarounds",
  },
  {
    value: "whisper",
    label: "Whisper.cpp (Local Offline)",
    text: "Runs completely on your device using optimized CPU/GPU quantized models. Zero audio leaves your computer.",
    footer: "🔒 100% Private on-device processing",
  },
];

// The retry count to show: 5 when none is stored (absent or 0).
export function shownRetries(value: number | undefined): number {
  return value ? value : 5;
}

function ActiveMark({ active }: { active: boolean }) {
  return active ? (
    <span className="flex items-center text-xs font-semibold text-[var(--accent)]">
      <Check className="size-3" /> Active
    </span>
  ) : (
    <span className="text-xs text-muted-foreground">Select</span>
  );
}

export function AiTab() {
  const settings = useSettingsStore((s) => s.settings);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const engines = pluginManager.getPlugins().filter((p) => p.manifest.category === "AI Providers");
  const transcription = settings.transcriptionEngine || "gemini";

  return (
    <div className="flex flex-col gap-5">
      <TabHeading
        title="AI & Intelligence"
        subtitle="Configure inference models, transcription engines, and semantic intelligence for meetings."
      />
      <Section
        title="Primary Inference Engine"
        description="Select which AI generates meeting summaries, key decisions, and action items"
        aside={
          <Link to="/settings?tab=integrations" className="btn btn-ghost text-xs">
            Manage Keys
          </Link>
        }
      >
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {engines.map((plugin) => {
            const active = isActiveEngine(settings.aiProvider, plugin.manifest.id);
            return (
              <button
                key={plugin.manifest.id}
                aria-pressed={active}
                data-testid={`engine-${plugin.manifest.id}`}
                onClick={() => quietly(updateSettings({ aiProvider: plugin.manifest.id }))}
                className={cn(
                  "flex items-start gap-3 rounded-lg border p-3 text-left",
                  active ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border hover:bg-surface-hover",
                )}
              >
                <PluginIcon plugin={plugin} className="size-9" />
                <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <span className="font-semibold">{plugin.manifest.name}</span>
                  <span className="text-[11px] text-muted-foreground">
                    {kLocalEngines.has(plugin.manifest.id) ? "100% Local / Offline" : "Cloud LLM"}
                  </span>
                  <span className="line-clamp-2 text-xs text-muted-foreground">{plugin.manifest.description}</span>
                </span>
                <ActiveMark active={active} />
              </button>
            );
          })}
        </div>
      </Section>
      <Section
        title="Speech-to-Text Transcription Engine"
        description="Choose between cloud-accelerated transcription or on-device local Whisper"
      >
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {kTranscriptionEngines.map((engine) => {
            const active = transcription === engine.value;
            return (
              <button
                key={engine.value}
                aria-pressed={active}
                onClick={() => quietly(updateSettings({ transcriptionEngine: engine.value }))}
                className={cn(
                  "flex flex-col gap-1 rounded-lg border p-4 text-left",
                  active ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border hover:bg-surface-hover",
                )}
              >
                <span className="flex items-center justify-between gap-2">
                  <span className="font-semibold">{engine.label}</span>
                  <ActiveMark active={active} />
                </span>
                <span className="text-xs text-muted-foreground">{engine.text}</span>
                <span className="mt-1 text-xs">{engine.footer}</span>
              </button>
            );
          })}
        </div>
      </Section>
      <Section
        title="Smart Semantic Search"
        description="Index meeting transcripts using vector embeddings so you can search by concepts rather than exact words"
        aside={
          <Switch
            label="Smart Semantic Search"
            checked={settings.smartSearchEnabled === true}
            onChange={(on) => quietly(updateSettings({ smartSearchEnabled: on }))}
          />
        }
      />
      <Section
        title="Network Resilience & Retries"
        description="Maximum retry attempts when processing cloud AI requests over unstable connections"
        aside={
          <select
            aria-label="Network Resilience & Retries"
            className="input-field w-64"
            value={String(shownRetries(settings.aiMaxRetries))}
            onChange={(e) => quietly(updateSettings({ aiMaxRetries: Number.parseInt(e.target.value, 10) }))}
          >
            {kRetryChoices.map(([value, label]) => (
              <option key={value} value={String(value)}>
                {label}
              </option>
            ))}
          </select>
        }
      />
    </div>
  );
}
