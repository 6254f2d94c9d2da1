// How the hub draws each plug-in: card title and blurb, icon, colours, category label, and
// which plug-in the settings name as the active AI engine.
import {
  BookOpen,
  Bot,
  Brain,
  BrainCircuit,
  Calendar,
  Cpu,
  HardDrive,
  Hash,
  Mail,
  Network,
  Plug,
  PlugZap,
  Sparkles,
  type LucideIcon,
} from "lucide-react";
import type { IntegrationPlugin } from "./types";

// Icons by the manifest's name; an unknown name draws the generic plug.
const kIcons: Record<string, LucideIcon> = {
  Brain,
  Sparkles,
  Mail,
  Calendar,
  HardDrive,
  BrainCircuit,
  BookOpen,
  Cpu,
  Bot,
  Network,
  Hash,
  PlugZap,
};

export function pluginIcon(name: string | undefined): LucideIcon {
  if (!name) return PlugZap;
  return kIcons[name] ?? Plug;
}

export const kCards: Record<string, { title: string; blurb: string }> = {
  "lumora.anthropic": { title: "Anthropic Claude", blurb: "Claude 3.5 Sonnet & Haiku models for deep reasoning and meeting notes." },
  "lumora.gemini": { title: "Google Gemini", blurb: "Gemini 2.0 Flash & Pro models for cloud transcription and meeting summaries." },
  "lumora.gmail": { title: "Gmail & Email", blurb: "Send meeting recaps, action items, and notes via Gmail or email client." },
  "lumora.google-calendar": { title: "Google Calendar", blurb: "Auto-detect scheduled meetings and sync your calendar events." },
  "lumora.google-drive": { title: "Google Drive", blurb: "Directly upload and backup recordings and notes to Google Drive." },
  "lumora.grok": { title: "xAI Grok", blurb: "Fast, accurate real-time Grok reasoning models for meeting intelligence." },
  "lumora.lmstudio": { title: "LM Studio (Local)", blurb: "Run private offline inference via local LM Studio server." },
  "lumora.localfolder": { title: "Local Markdown Vault", blurb: "Auto-save notes as structured Markdown into Obsidian or local vault." },
  "lumora.notion": { title: "Notion", blurb: "Export notes, summaries, and action item databases to Notion." },
  "lumora.ollama": { title: "Ollama (Offline)", blurb: "100% private, on-device local models (Llama 3, Mistral, Gemma)." },
  "lumora.openai": { title: "OpenAI (ChatGPT)", blurb: "GPT-4o & GPT-4o mini inference for summaries and action items." },
  "lumora.openrouter": { title: "OpenRouter", blurb: "Unified gateway to hundreds of open-source and proprietary models." },
  "lumora.slack": { title: "Slack", blurb: "Share meeting recaps and action items directly to Slack channels." },
};

export function cardText(plugin: IntegrationPlugin): { title: string; blurb: string } {
  return kCards[plugin.manifest.id] ?? { title: plugin.manifest.name, blurb: plugin.manifest.description };
}

// Whole class names only: the style sheet is generated from the names found in the sources.
export interface PluginColours {
  background: string;
  icon: string;
  border: string;
}

const kColours: Record<string, PluginColours> = {
  "lumora.anthropic": {
    background: "bg-amber-500/10 dark:bg-amber-500/20",
    icon: "text-amber-600 dark:text-amber-400",
    border: "border-amber-500/30",
  },
  "lumora.gemini": {
    background: "bg-indigo-500/10 dark:bg-indigo-500/20",
    icon: "text-indigo-600 dark:text-indigo-400",
    border: "border-indigo-500/30",
  },
  "lumora.gmail": {
    background: "bg-red-500/10 dark:bg-red-500/20",
    icon: "text-red-600 dark:text-red-400",
    border: "border-red-500/30",
  },
  "lumora.google-calendar": {
    background: "bg-blue-500/10 dark:bg-blue-500/20",
    icon: "text-blue-600 dark:text-blue-400",
    border: "border-blue-500/30",
  },
  "lumora.google-drive": {
    background: "bg-emerald-500/10 dark:bg-emerald-500/20",
    icon: "text-emerald-600 dark:text-emerald-400",
    border: "border-emerald-500/30",
  },
  "lumora.grok": {
    background: "bg-rose-500/10 dark:bg-rose-500/20",
    icon: "text-rose-600 dark:text-rose-400",
    border: "border-rose-500/30",
  },
  "lumora.lmstudio": {
    background: "bg-orange-500/10 dark:bg-orange-500/20",
    icon: "text-orange-600 dark:text-orange-400",
    border: "border-orange-500/30",
  },
  "lumora.localfolder": {
    background: "bg-purple-500/10 dark:bg-purple-500/20",
    icon: "text-purple-600 dark:text-purple-400",
    border: "border-purple-500/30",
  },
  "lumora.notion": { background: "bg-muted", icon: "text-foreground", border: "border-border" },
  "lumora.ollama": {
    background: "bg-cyan-500/10 dark:bg-cyan-500/20",
    icon: "text-cyan-600 dark:text-cyan-400",
    border: "border-cyan-500/30",
  },
  "lumora.openai": {
    background: "bg-teal-500/10 dark:bg-teal-500/20",
    icon: "text-teal-600 dark:text-teal-400",
    border: "border-teal-500/30",
  },
  "lumora.openrouter": {
    background: "bg-blue-600/10 dark:bg-blue-600/20",
    icon: "text-blue-700 dark:text-blue-400",
    border: "border-blue-600/30",
  },
  "lumora.slack": {
    background: "bg-[#4A154B]/10 dark:bg-[#4A154B]/20",
    icon: "text-[#E01E5A]",
    border: "border-[#4A154B]/30",
  },
};

const kDefaultColours: PluginColours = { background: "bg-primary/10", icon: "text-primary", border: "border-primary/20" };

export function pluginColours(id: string): PluginColours {
  return kColours[id] ?? kDefaultColours;
}

const kCategoryLabels: Record<string, string> = {
  "AI Providers": "AI Model",
  Calendar: "Calendar Sync",
  Communication: "Email & Messaging",
  Storage: "Cloud & Local Storage",
  Notes: "Workspace & Notes",
};

export function categoryLabel(category: string): string {
  return kCategoryLabels[category] ?? category;
}

// The AI layer reads a bare "gemini" or "ollama" as the plug-in of that name.
export function isActiveEngine(aiProvider: string | undefined, pluginId: string): boolean {
  if (aiProvider === pluginId) return true;
  return (aiProvider === "gemini" && pluginId === "lumora.gemini") || (aiProvider === "ollama" && pluginId === "lumora.ollama");
}
