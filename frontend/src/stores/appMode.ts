// Professional or student: names the navigation entries. Persisted in local storage.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { guardedJSONStorage, storageKeys } from "../lib/storage";

export type AppMode = "professional" | "student";

interface AppModeState {
  appMode: AppMode;
  setAppMode: (mode: AppMode) => void;
}

export const useAppModeStore = create<AppModeState>()(
  persist((set) => ({ appMode: "professional", setAppMode: (appMode) => set({ appMode }) }), {
    name: storageKeys.appMode,
    storage: guardedJSONStorage,
    version: 0,
  }),
);
