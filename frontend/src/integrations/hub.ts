// The hub's search and filter chips.
import type { IntegrationPlugin } from "./types";

export type Chip = "all" | "connected" | "ai" | "tools";

export const kChips: Array<[Chip, string]> = [
  ["all", "All Integrations"],
  ["connected", "Connected"],
  ["ai", "AI Inference"],
  ["tools", "Apps & Storage"],
];

export type ConnectionStates = Record<string, boolean>;

function admits(chip: Chip, plugin: IntegrationPlugin, states: ConnectionStates): boolean {
  switch (chip) {
    case "connected":
      return states[plugin.manifest.id] === true;
    case "ai":
      return plugin.manifest.category === "AI Providers";
    case "tools":
      return plugin.manifest.category !== "AI Providers";
    default:
      return true;
  }
}

function matches(search: string, plugin: IntegrationPlugin): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const { name, description, category, id } = plugin.manifest;
  return [name, description, category, id].some((text) => text.toLowerCase().includes(needle));
}

export function shownPlugins(plugins: IntegrationPlugin[], states: ConnectionStates, search: string, chip: Chip) {
  return plugins.filter((p) => matches(search, p) && admits(chip, p, states));
}

export function chipCounts(plugins: IntegrationPlugin[], states: ConnectionStates): Record<Chip, number> {
  const counts = { all: 0, connected: 0, ai: 0, tools: 0 };
  for (const p of plugins) for (const [chip] of kChips) if (admits(chip, p, states)) counts[chip] += 1;
  return counts;
}

// A plug-in of type "none" is connected; otherwise its own check decides (a failure: no).
export async function connectionState(plugin: IntegrationPlugin): Promise<boolean> {
  if (plugin.auth.type === "none") return true;
  try {
    return await plugin.auth.isConnected();
  } catch {
    return false;
  }
}
