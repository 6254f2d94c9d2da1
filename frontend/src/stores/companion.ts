// The desktop companion's settings (which character, its size, whether it is tucked away or
// hidden) and the focus timer it runs. The companion settings are one JSON record under
// "lumora_ai_pet_settings_v1", written whole at every change; the focus timer keeps its
// counters under "lumora_focus_companion_store" (a running session comes back stopped).
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { getItem, guardedJSONStorage, setItem } from "../lib/storage";

export interface Companion {
  id: string;
  name: string;
  description: string;
  colour: string;
}

// The first is the default.
export const kCompanions: Companion[] = [
  { id: "codex", name: "Nova", description: "The intelligent workspace companion.", colour: "#A855F7" },
  { id: "dewey", name: "Dewey", description: "A calm companion for focused workspace days.", colour: "#38BDF8" },
  { id: "fireball", name: "Fireball", description: "Hot path energy for fast iteration.", colour: "#F97316" },
  { id: "hoots", name: "Hoots", description: "A sharp-eyed owl for polished work in a blink.", colour: "#FB923C" },
  { id: "rocky", name: "Rocky", description: "A steady rock when the diff gets large.", colour: "#A3E635" },
  { id: "seedy", name: "Seedy", description: "Small green shoots for new ideas.", colour: "#4ADE80" },
  { id: "stacky", name: "Stacky", description: "A balanced stack for deep work.", colour: "#C084FC" },
  { id: "bsod", name: "BSOD", description: "A tiny blue-screen gremlin.", colour: "#60A5FA" },
  { id: "null_signal", name: "Null Signal", description: "Quiet signal from the void.", colour: "#F43F5E" },
];

export function companionById(id: string): Companion {
  return kCompanions.find((c) => c.id === id) ?? kCompanions[0];
}

export const kCompanionSettingsKey = "lumora_ai_pet_settings_v1";

interface CompanionSettings {
  selectedPetId: string;
  petSize: number;
  isTuckedAway: boolean;
  hidePet: boolean;
}

const kDefaults: CompanionSettings = { selectedPetId: "codex", petSize: 68, isTuckedAway: false, hidePet: false };

function load(): CompanionSettings {
  const text = getItem(kCompanionSettingsKey);
  if (!text) return kDefaults;
  try {
    const saved = JSON.parse(text) as Partial<CompanionSettings>;
    return {
      selectedPetId: typeof saved.selectedPetId === "string" ? saved.selectedPetId : kDefaults.selectedPetId,
      petSize: typeof saved.petSize === "number" ? saved.petSize : kDefaults.petSize,
      isTuckedAway: typeof saved.isTuckedAway === "boolean" ? saved.isTuckedAway : kDefaults.isTuckedAway,
      hidePet: typeof saved.hidePet === "boolean" ? saved.hidePet : kDefaults.hidePet,
    };
  } catch {
    console.error("Failed to load pet settings");
    return kDefaults;
  }
}

interface CompanionState extends CompanionSettings {
  setSelectedPetId: (id: string) => void;
  setPetSize: (size: number) => void;
  setIsTuckedAway: (on: boolean) => void;
  setHidePet: (on: boolean) => void;
  toggleTuckedAway: () => void;
}

export const useCompanionStore = create<CompanionState>((set, get) => {
  const change = (patch: Partial<CompanionSettings>) => {
    set(patch);
    const { selectedPetId, petSize, isTuckedAway, hidePet } = get();
    if (!setItem(kCompanionSettingsKey, JSON.stringify({ selectedPetId, petSize, isTuckedAway, hidePet })))
      console.error("Failed to save pet settings");
  };
  return {
    ...load(),
    setSelectedPetId: (selectedPetId) => change({ selectedPetId }),
    setPetSize: (petSize) => change({ petSize }),
    setIsTuckedAway: (isTuckedAway) => change({ isTuckedAway }),
    setHidePet: (hidePet) => change({ hidePet }),
    toggleTuckedAway: () => change({ isTuckedAway: !get().isTuckedAway }),
  };
});

export type FocusMode = "focus" | "break";

interface FocusState {
  isRunning: boolean;
  timeLeft: number;
  totalDuration: number;
  mode: FocusMode;
  completedSessions: number;
  startSession: (minutes: number, mode?: FocusMode) => void;
  pauseSession: () => void;
  resumeSession: () => void;
  resetSession: () => void;
  tick: () => void;
  setMode: (mode: FocusMode) => void;
}

export const useFocusStore = create<FocusState>()(
  persist(
    (set, get) => ({
      isRunning: false,
      timeLeft: 1500,
      totalDuration: 1500,
      mode: "focus",
      completedSessions: 0,
      startSession: (minutes, mode = "focus") =>
        set({ isRunning: true, timeLeft: minutes * 60, totalDuration: minutes * 60, mode }),
      pauseSession: () => set({ isRunning: false }),
      resumeSession: () => {
        if (get().timeLeft > 0) set({ isRunning: true });
      },
      resetSession: () => set({ isRunning: false, timeLeft: get().totalDuration }),
      tick: () => {
        const { isRunning, timeLeft, mode, completedSessions } = get();
        if (!isRunning) return;
        if (timeLeft <= 1)
          set({ isRunning: false, timeLeft: 0, completedSessions: completedSessions + (mode === "focus" ? 1 : 0) });
        else set({ timeLeft: timeLeft - 1 });
      },
      setMode: (mode) => {
        const seconds = mode === "focus" ? 1500 : 300;
        set({ isRunning: false, mode, timeLeft: seconds, totalDuration: seconds });
      },
    }),
    {
      name: "lumora_focus_companion_store",
      storage: guardedJSONStorage,
      version: 0,
      partialize: (s) => ({
        completedSessions: s.completedSessions,
        mode: s.mode,
        totalDuration: s.totalDuration,
        timeLeft: s.timeLeft,
      }),
    },
  ),
);
