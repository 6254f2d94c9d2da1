import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, rejecting, type FakeTransport } from "../test/fakeTransport";
import { AuthManager, lastFour } from "./AuthManager";
import { chipCounts, shownPlugins, type Chip } from "./hub";
import { PluginManager, pluginManager } from "./PluginManager";
import { isActiveEngine, pluginIcon } from "./presentation";
import type { AuthValue, IntegrationPlugin } from "./types";

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const plugin = (id: string) => pluginManager.getPlugin(id)!;

describe("registry", () => {
  it("holds the thirteen plug-ins in the order of their folders", () => {
    expect(pluginManager.getPlugins().map((p) => p.manifest.id)).toEqual([
      "lumora.anthropic",
      "lumora.gemini",
      "lumora.gmail",
      "lumora.google-calendar",
      "lumora.google-drive",
      "lumora.grok",
      "lumora.lmstudio",
      "lumora.localfolder",
      "lumora.notion",
      "lumora.ollama",
      "lumora.openai",
      "lumora.openrouter",
      "lumora.slack",
    ]);
  });

  it("skips modules without a manifest and one that fails, in path order", () => {
    const failing = {
      get default(): never {
        throw new Error("broken");
      },
    };
    const registry = new PluginManager({
      "./plugins/b/index.ts": { default: plugin("lumora.slack") },
      "./plugins/a/index.ts": { default: plugin("lumora.notion") },
      "./plugins/c/index.ts": { default: {} },
      "./plugins/d/index.ts": failing,
    });
    expect(registry.getPlugins().map((p) => p.manifest.id)).toEqual(["lumora.notion", "lumora.slack"]);
    expect(console.error).toHaveBeenCalledWith("[PluginManager] Failed to load plugin at ./plugins/d/index.ts");
    expect(registry.getPlugin("lumora.gmail")).toBeUndefined();
  });

  it("draws unknown icon names with the generic plug and a missing one with PlugZap", () => {
    expect(pluginIcon("Brain").displayName).toBe("Brain");
    expect(pluginIcon(undefined).displayName).toBe("PlugZap");
    expect(pluginIcon("NoSuchIcon").displayName).toBe("Plug");
  });
});

describe("what each plug-in accepts and stores", () => {
  const key20 = (prefix: string) => prefix + "x".repeat(20 - prefix.length);
  const cases: Array<[string, AuthValue, string | { error: string }]> = [
    ["lumora.anthropic", { apiKey: "" }, { error: "API token is required" }],
    ["lumora.anthropic", { apiKey: "sk-ant-short" }, { error: "Invalid Anthropic API Key format. Must start with sk-ant-" }],
    ["lumora.anthropic", { apiKey: "sk-x" + "y".repeat(30) }, { error: "Invalid Anthropic API Key format. Must start with sk-ant-" }],
    ["lumora.anthropic", { apiKey: `  ${key20("sk-ant-")}  ` }, key20("sk-ant-")],
    ["lumora.gemini", "", { error: "API token is required" }],
    ["lumora.gemini", "  abc  ", { error: "API token appears too short or invalid." }],
    ["lumora.gemini", " AIza123456 ", " AIza123456 "],
    ["lumora.google-drive", { token: "   " }, { error: "API token is required" }],
    ["lumora.google-drive", { token: " ya29.token " }, "ya29.token"],
    ["lumora.grok", "", { error: "API token is required" }],
    ["lumora.grok", " xai-key", { error: "Invalid Grok API Key format. Must start with xai-" }],
    ["lumora.grok", "xai-key ", "xai-key "],
    ["lumora.lmstudio", { serverUrl: "" }, { error: "Server URL is required" }],
    ["lumora.lmstudio", { serverUrl: " http://localhost:1234/v1" }, " http://localhost:1234/v1"],
    ["lumora.localfolder", {}, { error: "Folder path is required" }],
    ["lumora.localfolder", { folderPath: " /home/ada/Notes " }, "/home/ada/Notes"],
    ["lumora.notion", {}, { error: "Notion Integration Secret is required (starts with ntn_)" }],
    ["lumora.notion", { token: "ntn_1" }, { error: "Target Notion Page ID is required" }],
    ["lumora.notion", { token: "ntn_1", pageId: "a".repeat(31) }, { error: "Notion Page ID must be a valid 32-character identifier" }],
    [
      "lumora.notion",
      { token: " ntn_secret ", pageId: "1a2b3c4d-5e6f-7a8b-9c0d-1e2f3a4b5c6d" },
      '{"token":"ntn_secret","pageId":"1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d"}',
    ],
    ["lumora.ollama", { ollamaUrl: " " }, { error: "Ollama URL is required" }],
    ["lumora.ollama", { ollamaUrl: "http://localhost:11434" }, "http://localhost:11434"],
    ["lumora.openai", "", { error: "API token is required" }],
    ["lumora.openai", "pk-" + "x".repeat(30), { error: 'Invalid OpenAI API Key format. Must start with "sk-".' }],
    ["lumora.openai", "sk-short", { error: 'Invalid OpenAI API Key format. Must start with "sk-".' }],
    ["lumora.openai", ` ${key20("sk-")}\n`, key20("sk-")],
    ["lumora.openrouter", "", { error: "API token is required" }],
    ["lumora.openrouter", " sk-or-v1-abc ", " sk-or-v1-abc "],
    ["lumora.slack", { webhookUrl: "" }, { error: "Webhook URL is required" }],
    ["lumora.slack", { webhookUrl: " https://hooks.slack.com/services/T/B/X " }, "https://hooks.slack.com/services/T/B/X"],
  ];
  it.each(cases)("%s with %j", async (id, value, outcome) => {
    t.on("settings_set_provider_token", null);
    const attempt = plugin(id).auth.authenticate(value);
    if (typeof outcome === "string") {
      await attempt;
      expect(t.sent).toEqual([{ cmd: "settings_set_provider_token", args: { input: { provider_id: id, token: outcome } } }]);
    } else {
      await expect(attempt).rejects.toBe(outcome.error);
      expect(t.sent).toEqual([]);
    }
  });

  it("a refused save is reported without the token, under the plug-in's id", async () => {
    t.on("settings_set_provider_token", rejecting("Keyring error: Couldn't access platform secure storage: no bus"));
    await expect(plugin("lumora.gemini").auth.authenticate("AIzaSecret123")).rejects.toBe(
      "Failed to securely save token for lumora.gemini: Lumora could not reach the system's password store: " +
        "no Secret Service (keyring) is running on this computer.",
    );
    expect(JSON.stringify(vi.mocked(console.error).mock.calls)).not.toContain("AIzaSecret123");
  });
});

describe("connection checks", () => {
  it.each([
    ["lumora.notion", '{"token":"ntn_1","pageId":"p"}', true],
    ["lumora.notion", "not json", false],
    ["lumora.notion", '{"token":"ntn_1"}', false],
    ["lumora.notion", '{"token":"","pageId":"p"}', false],
    ["lumora.notion", "null", false],
    ["lumora.openai", "sk-anything", true],
    ["lumora.openai", "", false],
    ["lumora.openai", null, false],
  ])("%s storing %j is connected: %s", async (id, stored, connected) => {
    t.on("settings_get_provider_token", stored);
    await expect(plugin(id).auth.isConnected()).resolves.toBe(connected);
  });

  it("a store that cannot be read counts as not connected; e-mail is always connected", async () => {
    t.on("settings_get_provider_token", rejecting("Keyring error: locked"));
    await expect(plugin("lumora.slack").auth.isConnected()).resolves.toBe(false);
    await expect(AuthManager.isAuthenticated("lumora.slack")).resolves.toBe(false);
    await expect(plugin("lumora.gmail").auth.isConnected()).resolves.toBe(true);
  });
});

describe("the last four characters", () => {
  it.each([
    ["", null],
    ["1234567", null],
    ["12345678", "5678"],
    ["sk-ant-api03-abcdWXYZ", "WXYZ"],
    ["ключ-секрет-😀😀", "т-😀😀"],
  ])("of %j", (text, shown) => expect(lastFour(text)).toBe(shown));

  it("of Notion's stored JSON is taken from its secret only", async () => {
    t.on("settings_get_provider_token", '{"token":"ntn_abcdefgh1234","pageId":"ffffffffffffffffffffffffffffffff"}');
    const notion = plugin("lumora.notion");
    await expect(AuthManager.savedHint("lumora.notion", notion.auth.shownPart)).resolves.toEqual({ saved: true, lastFour: "1234" });
    t.on("settings_get_provider_token", '{"token":"ntn_1","pageId":"ffffffffffffffffffffffffffffffff"}');
    await expect(AuthManager.savedHint("lumora.notion", notion.auth.shownPart)).resolves.toEqual({ saved: true, lastFour: null });
    t.on("settings_get_provider_token", null);
    await expect(AuthManager.savedHint("lumora.notion", notion.auth.shownPart)).resolves.toEqual({ saved: false, lastFour: null });
  });
});

describe("hub search and chips", () => {
  const all = pluginManager.getPlugins();
  const states = Object.fromEntries(all.map((p) => [p.manifest.id, ["lumora.gmail", "lumora.openai"].includes(p.manifest.id)]));
  const ids = (list: IntegrationPlugin[]) => list.map((p) => p.manifest.id);

  it("counts every chip; the e-mail plug-in counts as connected", () => {
    expect(chipCounts(all, states)).toEqual({ all: 13, connected: 2, ai: 7, tools: 6 });
  });

  it.each<[string, Chip, string[]]>([
    ["localfolder", "all", ["lumora.localfolder"]],
    ["  OFFLINE ", "all", ["lumora.lmstudio", "lumora.ollama"]],
    ["storage", "all", ["lumora.google-drive", "lumora.localfolder"]],
    ["", "connected", ["lumora.gmail", "lumora.openai"]],
    ["gpt", "ai", ["lumora.openai"]],
    ["gpt", "tools", []],
    ["calendar", "tools", ["lumora.google-calendar"]],
  ])("search %j under %s", (search, chip, expected) => {
    expect(ids(shownPlugins(all, states, search, chip))).toEqual(expected);
  });

  it.each([
    ["gemini", "lumora.gemini", true],
    ["lumora.gemini", "lumora.gemini", true],
    [" gemini", "lumora.gemini", false],
    ["ollama", "lumora.ollama", true],
    ["openai", "lumora.openai", false],
    ["lumora.openai", "lumora.openai", true],
  ])("aiProvider %j marks %s active: %s", (aiProvider, id, active) => {
    expect(isActiveEngine(aiProvider, id)).toBe(active);
  });
});
