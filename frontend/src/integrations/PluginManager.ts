// The registry of integration plug-ins: every module ./plugins/<name>/index.ts whose default
// export has a manifest, registered under its id in the order of the module paths.
import type { IntegrationPlugin } from "./types";

export class PluginManager {
  private plugins = new Map<string, IntegrationPlugin>();

  constructor(modules: Record<string, unknown>) {
    for (const path of Object.keys(modules).sort()) {
      try {
        const plugin = (modules[path] as { default?: IntegrationPlugin } | undefined)?.default;
        if (!plugin?.manifest?.id) continue;
        this.plugins.set(plugin.manifest.id, plugin);
        console.log(`[PluginManager] Loaded plugin: ${plugin.manifest.name}`);
      } catch {
        console.error(`[PluginManager] Failed to load plugin at ${path}`);
      }
    }
  }

  getPlugins(): IntegrationPlugin[] {
    return [...this.plugins.values()];
  }

  getPlugin(id: string): IntegrationPlugin | undefined {
    return this.plugins.get(id);
  }
}

export const pluginManager = new PluginManager(import.meta.glob("./plugins/*/index.ts", { eager: true }));
