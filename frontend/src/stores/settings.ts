// The program's settings as the front end sees them. The shell fetches them once at start
// (so the saved theme and language apply); until then readers see the defaults.
//
// Three keys live in the front end only (the program skips them): spokenLanguage,
// transcriptionEngine and autoStartRecording. They are kept in local storage under
// `lumora_local_settings` ({"state": {...}, "version": 0}), read at start and laid over every
// answer of `settings_get`, so neither a fetch nor a reload forgets the user's choice. They
// still travel with `settings_update`, and a refused update rolls them back with the rest.
import { create } from "zustand";
import { api, type AppSettings, type UpdateSettingsInput } from "../lib/api";
import { errorText } from "../lib/errors";
import { logError } from "../lib/log";
import { getItem, setItem } from "../lib/storage";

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

export const kLocalSettingsKey = "lumora_local_settings";
export const kLocalSettingKeys = ["spokenLanguage", "transcriptionEngine", "autoStartRecording"] as const;
type LocalKey = (typeof kLocalSettingKeys)[number];
export type LocalSettings = Partial<Pick<AppSettings, LocalKey>>;

const kLocalTypes: Record<LocalKey, "string" | "boolean"> = {
  spokenLanguage: "string",
  transcriptionEngine: "string",
  autoStartRecording: "boolean",
};

// The local keys present in `source` with a value of their type.
export function pickLocalSettings(source: unknown): LocalSettings {
  const out: Record<string, unknown> = {};
  if (!source || typeof source !== "object") return out;
  for (const key of kLocalSettingKeys) {
    const value = (source as Record<string, unknown>)[key];
    if (typeof value === kLocalTypes[key]) out[key] = value;
  }
  return out as LocalSettings;
}

// What local storage holds; unreadable text counts as nothing kept.
export function readLocalSettings(): LocalSettings {
  const text = getItem(kLocalSettingsKey);
  if (!text) return {};
  try {
    return pickLocalSettings((JSON.parse(text) as { state?: unknown })?.state);
  } catch {
    return {};
  }
}

function writeLocalSettings(settings: AppSettings) {
  setItem(kLocalSettingsKey, JSON.stringify({ state: pickLocalSettings(settings), version: 0 }));
}

// An answer of `settings_get` with the locally kept keys laid over it.
export function mergeLocalSettings(answer: AppSettings, local: LocalSettings): AppSettings {
  return { ...answer, ...local };
}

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
  settings: { ...defaultSettings, ...readLocalSettings() },
  isLoading: false,

  fetchSettings: async () => {
    const seen = updates;
    set({ isLoading: true });
    try {
      const answer = await api.getSettings();
      if (seen === updates) set({ settings: mergeLocalSettings(answer, pickLocalSettings(get().settings)) });
    } catch (e) {
      console.error("Failed to fetch settings:", errorText(e));
    } finally {
      set({ isLoading: false });
    }
  },

  updateSettings: async (partial) => {
    updates += 1;
    const previous = get().settings;
    const next = { ...previous, ...partial };
    set({ settings: next });
    if (kLocalSettingKeys.some((k) => k in partial)) writeLocalSettings(next);
    try {
      await api.updateSettings(partial);
    } catch (e) {
      set({ settings: previous });
      if (kLocalSettingKeys.some((k) => k in partial)) writeLocalSettings(previous);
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
