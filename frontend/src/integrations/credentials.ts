// The checks each plug-in makes before a credential is stored, and the text it stores.
// Key prefixes are the providers' published ones, beside the messages that name them.
import { AuthManager } from "./AuthManager";
import type { AuthField, AuthValue, PluginAuth } from "./types";

export const kKeyPrefixes = {
  anthropic: "sk-ant-",
  gemini: "AIza",
  googleAccessToken: "ya29.",
  grok: "xai-",
  notion: "ntn_",
  openai: "sk-",
  openrouter: "sk-or-v1-",
  slackWebhook: "https://hooks.slack.com/services/",
} as const;

export const kMessages = {
  tokenRequired: "API token is required",
  anthropicFormat: `Invalid Anthropic API Key format. Must start with ${kKeyPrefixes.anthropic}`,
  geminiTooShort: "API token appears too short or invalid.",
  grokFormat: `Invalid Grok API Key format. Must start with ${kKeyPrefixes.grok}`,
  openaiFormat: `Invalid OpenAI API Key format. Must start with "${kKeyPrefixes.openai}".`,
  serverUrlRequired: "Server URL is required",
  ollamaUrlRequired: "Ollama URL is required",
  folderPathRequired: "Folder path is required",
  webhookRequired: "Webhook URL is required",
  notionSecretRequired: `Notion Integration Secret is required (starts with ${kKeyPrefixes.notion})`,
  notionPageRequired: "Target Notion Page ID is required",
  notionPageInvalid: "Notion Page ID must be a valid 32-character identifier",
} as const;

// The typed key, or one field of the form.
function textOf(value: AuthValue, field?: string): string {
  if (typeof value === "string") return value;
  if (field) return value[field] ?? "";
  return Object.values(value)[0] ?? "";
}

const blank = (text: string) => text.trim() === "";

// Each check answers the text to store, or throws the message to show.
export type Check = (value: AuthValue) => string;

export const checks = {
  anthropic: (value: AuthValue) => {
    const key = textOf(value).trim();
    if (!key) throw kMessages.tokenRequired;
    if (!key.startsWith(kKeyPrefixes.anthropic) || key.length < 20) throw kMessages.anthropicFormat;
    return key;
  },
  gemini: (value: AuthValue) => {
    const key = textOf(value);
    if (blank(key)) throw kMessages.tokenRequired;
    if (key.trim().length < 10) throw kMessages.geminiTooShort;
    return key;
  },
  googleDrive: (value: AuthValue) => {
    const token = textOf(value, "token").trim();
    if (!token) throw kMessages.tokenRequired;
    return token;
  },
  grok: (value: AuthValue) => {
    const key = textOf(value);
    if (blank(key)) throw kMessages.tokenRequired;
    if (!key.startsWith(kKeyPrefixes.grok)) throw kMessages.grokFormat;
    return key;
  },
  lmstudio: (value: AuthValue) => {
    const url = textOf(value, "serverUrl");
    if (blank(url)) throw kMessages.serverUrlRequired;
    return url;
  },
  localfolder: (value: AuthValue) => {
    const path = textOf(value, "folderPath").trim();
    if (!path) throw kMessages.folderPathRequired;
    return path;
  },
  notion: (value: AuthValue) => {
    const token = textOf(value, "token").trim();
    const pageId = textOf(value, "pageId").trim().replace(/-/g, "");
    if (!token) throw kMessages.notionSecretRequired;
    if (!pageId) throw kMessages.notionPageRequired;
    if (pageId.length < 32) throw kMessages.notionPageInvalid;
    return JSON.stringify({ token, pageId });
  },
  ollama: (value: AuthValue) => {
    const url = textOf(value, "ollamaUrl");
    if (blank(url)) throw kMessages.ollamaUrlRequired;
    return url;
  },
  openai: (value: AuthValue) => {
    const key = textOf(value).trim();
    if (!key) throw kMessages.tokenRequired;
    if (!key.startsWith(kKeyPrefixes.openai) || key.length < 20) throw kMessages.openaiFormat;
    return key;
  },
  openrouter: (value: AuthValue) => {
    const key = textOf(value);
    if (blank(key)) throw kMessages.tokenRequired;
    return key;
  },
  slack: (value: AuthValue) => {
    const url = textOf(value, "webhookUrl");
    if (blank(url)) throw kMessages.webhookRequired;
    return url.trim();
  },
} satisfies Record<string, Check>;

// The stored Notion credential: both members present and non-empty.
export function notionCredential(stored: string | null): { token: string; pageId: string } | null {
  if (!stored) return null;
  try {
    const parsed = JSON.parse(stored) as { token?: unknown; pageId?: unknown } | null;
    if (parsed && typeof parsed.token === "string" && parsed.token && typeof parsed.pageId === "string" && parsed.pageId)
      return { token: parsed.token, pageId: parsed.pageId };
  } catch {
    // not JSON: no credential
  }
  return null;
}

// An API-key plug-in: the check decides what is stored under the plug-in's id.
export function apiKeyAuth(
  id: string,
  check: Check,
  options: { fields?: AuthField[]; connected?: (stored: string | null) => boolean; shownPart?: PluginAuth["shownPart"] } = {},
): PluginAuth {
  const connected = options.connected ?? ((stored) => stored !== null);
  return {
    type: "api_key",
    fields: options.fields,
    authenticate: async (value) => AuthManager.setToken(id, check(value)),
    disconnect: () => AuthManager.removeToken(id),
    isConnected: async () => connected(await AuthManager.getToken(id)),
    shownPart: options.shownPart,
  };
}
