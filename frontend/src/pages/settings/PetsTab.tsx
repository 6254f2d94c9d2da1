// Pets: the desktop companion's character, size and whether it is tucked away.
import { CompanionFigure } from "../../components/companion/CompanionFigure";
import { cn } from "../../lib/cn";
import { companionById, kCompanions, useCompanionStore } from "../../stores/companion";
import { Section, TabHeading } from "./parts";

export function PetsTab() {
  const { selectedPetId, petSize, isTuckedAway, setSelectedPetId, setPetSize, toggleTuckedAway } = useCompanionStore();
  const selected = companionById(selectedPetId);

  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-start justify-between gap-4">
        <TabHeading
          title="Desktop Companions"
          subtitle="Choose an interactive AI companion that monitors meeting threads and assists your focus."
        />
        <button className="btn btn-secondary" onClick={toggleTuckedAway}>
          {isTuckedAway ? "Show Pet" : "Tuck Away Pet"}
        </button>
      </div>
      <section className="card flex items-center gap-5 p-5" aria-label="Selected Companion">
        <div className="relative flex size-24 items-center justify-center">
          <CompanionFigure id={selected.id} size={Math.min(petSize, 80)} />
          <span className="badge absolute -top-1 -right-1 text-success">Active</span>
        </div>
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-2">
            <span className="text-lg font-semibold">{selected.name}</span>
            <span className="badge">Selected Companion</span>
          </div>
          <p className="text-sm text-muted-foreground">{selected.description}</p>
          <p className="text-xs">
            Status: {isTuckedAway ? "Tucked away at the screen corner" : "Active and floating on desktop"}
          </p>
        </div>
      </section>
      <Section title="Available Companions">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
          {kCompanions.map((companion) => {
            const chosen = companion.id === selected.id;
            return (
              <button
                key={companion.id}
                aria-pressed={chosen}
                onClick={() => setSelectedPetId(companion.id)}
                className={cn(
                  "flex flex-col items-start gap-2 rounded-lg border p-3 text-left",
                  chosen ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border hover:bg-surface-hover",
                )}
              >
                <span className="flex w-full items-center gap-2">
                  <CompanionFigure id={companion.id} size={36} />
                  <span className="font-semibold">{companion.name}</span>
                  {chosen && <span className="size-2 rounded-full bg-[var(--accent)]" aria-hidden="true" />}
                </span>
                <span className="text-xs text-muted-foreground">{companion.description}</span>
                <span className="flex w-full items-center justify-between text-xs">
                  <span className="text-muted-foreground">{chosen ? "Currently Selected" : "Click to select"}</span>
                  <span className="font-semibold text-[var(--accent)]">{chosen ? " Active" : "Select →"}</span>
                </span>
              </button>
            );
          })}
        </div>
      </Section>
      <Section title="Companion Controls">
        <label className="flex flex-col gap-2 text-sm">
          <span className="flex items-center justify-between">
            <span className="font-medium">Companion Size</span>
            <span className="font-mono">{petSize}px</span>
          </span>
          <span className="text-xs text-muted-foreground">Adjust the scale of your floating companion on screen.</span>
          <input
            type="range"
            aria-label="Companion Size"
            min={48}
            max={100}
            step={4}
            value={petSize}
            onChange={(e) => setPetSize(Number(e.target.value))}
          />
          <span className="flex justify-between text-[11px] text-muted-foreground">
            <span>48px (Compact)</span>
            <span>68px (Default)</span>
            <span>100px (Large)</span>
          </span>
        </label>
      </Section>
    </div>
  );
}
