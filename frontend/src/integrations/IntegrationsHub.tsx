// The integrations hub (settings, tab "integrations"): search, filter chips with counts, one
// card per plug-in, and the setup dialog of the card clicked.
import { useEffect, useMemo, useState } from "react";
import { SearchField } from "../components/ui/search-field";
import { cn } from "../lib/cn";
import { chipCounts, connectionState, kChips, shownPlugins, type Chip, type ConnectionStates } from "./hub";
import { IntegrationCard } from "./IntegrationCard";
import { pluginManager } from "./PluginManager";
import { SetupDialog } from "./SetupDialog";
import type { IntegrationPlugin } from "./types";

export function IntegrationsHub() {
  const plugins = useMemo(() => pluginManager.getPlugins(), []);
  const [states, setStates] = useState<ConnectionStates>({});
  const [search, setSearch] = useState("");
  const [chip, setChip] = useState<Chip>("all");
  const [setup, setSetup] = useState<IntegrationPlugin | null>(null);
  // Bumped whenever a dialog reports a change: the hub recounts and the cards check again.
  const [changes, setChanges] = useState(0);

  useEffect(() => {
    let live = true;
    void Promise.all(plugins.map(async (p) => [p.manifest.id, await connectionState(p)] as const)).then((entries) => {
      if (live) setStates(Object.fromEntries(entries));
    });
    return () => {
      live = false;
    };
  }, [plugins, changes]);

  const counts = chipCounts(plugins, states);
  const shown = shownPlugins(plugins, states, search, chip);

  return (
    <div className="flex flex-col gap-6">
      <div>
        <h2 className="text-2xl font-bold">Integrations Hub</h2>
        <p className="text-sm text-muted-foreground">
          Connect calendars, cloud storage vaults, team messaging, and LLM inference providers.
        </p>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <SearchField label="Search integrations" className="min-w-64 flex-1" placeholder="Search integrations..." value={search} onChange={setSearch} />
        <div className="flex flex-wrap gap-2" role="group" aria-label="Filter integrations">
          {kChips.map(([id, label]) => (
            <button
              key={id}
              aria-pressed={chip === id}
              onClick={() => setChip(id)}
              className={cn(
                "flex items-center gap-2 rounded-full border px-3 py-1.5 text-xs font-medium",
                chip === id ? "border-foreground bg-foreground text-background" : "border-border hover:bg-surface-hover",
              )}
            >
              {label}
              <span data-testid={`count-${id}`} className="opacity-70">
                {counts[id]}
              </span>
            </button>
          ))}
        </div>
      </div>
      {shown.length === 0 ? (
        <div className="card flex flex-col items-center gap-2 p-10 text-center">
          <p className="font-semibold">No integrations found</p>
          <p className="text-sm text-muted-foreground">Try adjusting your search query or reset filters.</p>
          <button
            className="btn btn-secondary mt-2"
            onClick={() => {
              setSearch("");
              setChip("all");
            }}
          >
            Clear Filters
          </button>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {shown.map((plugin) => (
            <IntegrationCard key={`${plugin.manifest.id}:${changes}`} plugin={plugin} onOpen={() => setSetup(plugin)} />
          ))}
        </div>
      )}
      {setup && (
        <SetupDialog
          plugin={setup}
          onClose={() => setSetup(null)}
          onChange={() => setChanges((n) => n + 1)}
        />
      )}
    </div>
  );
}
