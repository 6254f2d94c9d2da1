// The record of one integration plug-in: what it is (manifest) and how its credential is
// kept (auth). Each plug-in is a module of its own under ./plugins/<name>/index.ts that
// exports its record as the default.

export type PluginCategory = "AI Providers" | "Calendar" | "Communication" | "Storage" | "Notes";

export interface SetupGuide {
  url?: string;
  urlLabel?: string;
  steps: string[];
  whereToUse: string;
  note: string;
}

export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  description: string;
  icon?: string;
  category: PluginCategory | string;
  permissions: string[];
  author: string;
  setupGuide?: SetupGuide;
}

export interface AuthField {
  id: string;
  label: string;
  placeholder: string;
  type: "password" | "text";
}

// What `authenticate` receives: the typed key, or the form of the declared fields.
export type AuthValue = string | Record<string, string>;

export interface PluginAuth {
  type: "api_key" | "oauth2" | "none";
  fields?: AuthField[];
  // Rejects with the message text to show (validation, or the store's failure).
  // `signal` ends a wait that the dialog no longer shows.
  authenticate: (value: AuthValue, signal?: AbortSignal) => Promise<void>;
  disconnect: () => Promise<void>;
  isConnected: () => Promise<boolean>;
  // The part of the stored text whose last four characters may be shown (Notion: its
  // secret); by default the whole text.
  shownPart?: (stored: string) => string | null;
}

export interface IntegrationPlugin {
  manifest: PluginManifest;
  auth: PluginAuth;
}
