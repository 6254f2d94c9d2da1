// The program's settings as the front end sees them. The shell fetches them once at start
// (so the saved theme and language apply); until then, and for the keys the program does not
// keep, readers see the defaults.
import { create } from "zustand";
import { api, type AppSettings, type UpdateSettingsInput } from "../lib/api";
import { errorText } from "../lib/errors";
import { logError } from "../lib/log";

export const defaultSettings: AppSettings = {
  theme: "dark",
  accentColor: "lime",
  language: "en",
  spokenLanguage: "auto",
  storageRootPath: "",
  smartSearchEnabled: false,
  aiProvider: "gemini",
  aiMaxRetries: 5,
  workspacePanelSizes: [20, 55, 25],
  geminiApiKeySet: false,
  speakerMapping: {},
  autoExportMarkdown: false,
  markdownExportPath: "",
  transcriptionEngine: "gemini",
  autoStartRecording: true,
};

interface SettingsState {
  settings: AppSettings;
  isLoading: boolean;
  fetchSettings: () => Promise<void>;
  updateSettings: (partial: UpdateSettingsInput) => Promise<void>;
  setApiKey: (key: string) => Promise<void>;
}

// Bumped by every update: a fetch that began before an update drops its answer, which may
// predate the change.
let updates = 0;

export const useSettingsStore = create<SettingsState>((set, get) => ({
  settings: defaultSettings,
  isLoading: false,

  fetchSettings: async () => {
    const seen = updates;
    set({ isLoading: true });
    try {
      const settings = await api.getSettings();
      if (seen === updates) set({ settings });
    } catch (e) {
      console.error("Failed to fetch settings:", errorText(e));
    } finally {
      set({ isLoading: false });
    }
  },

  updateSettings: async (partial) => {
    updates += 1;
    const previous = get().settings;
    set({ settings: { ...previous, ...partial } });
    try {
      await api.updateSettings(partial);
    } catch (e) {
      set({ settings: previous });
      logError("SettingsStore", errorText(e));
      throw e;
    }
  },

  setApiKey: async (key) => {
    try {
      await api.setApiKey(key);
      set({ settings: { ...get().settings, geminiApiKeySet: true } });
    } catch (e) {
      logError("SettingsStore", errorText(e));
      throw e;
    }
  },
}));
