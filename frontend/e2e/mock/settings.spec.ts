// The settings page against a scripted bridge: tabs, what each control sends, the rollback,
// the storage tab's states and toasts, the extension badge and start at log-on.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });

function withBreakdown(bridge: MockBridge, breakdown: Record<string, number> | null) {
  if (breakdown) bridge.on("storage_get_breakdown", breakdown);
  else bridge.refuse("storage_get_breakdown", "Internal error: the storage root is unknown");
}

test("tabs: none means profile, integrations takes the full width, an unknown tab shows nothing", async ({ open, bridge }) => {
  bridge.on("lectures_list", [
    { id: "a", title: "A", createdAt: "2026-03-01T10:00:00Z", durationMs: 90_000 },
    { id: "b", title: "B", createdAt: "2026-03-01T10:00:00Z", durationMs: 60_000 },
  ]);
  const page = await open("/settings", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "My Profile" })).toBeVisible();
  await expect(page.getByText("Manage your account and personal details.")).toBeVisible();
  // Opened first, the tab loads the library itself to count it.
  await expect(page.getByTestId("metric-Meetings Recorded")).toHaveText("2");
  await expect(page.getByTestId("metric-Audio Processed")).toHaveText("3m");

  await page.getByRole("link", { name: "Integrations" }).click();
  await expect(page).toHaveURL(/\/settings\?tab=integrations$/);
  await expect(page.getByRole("heading", { name: "Integrations Hub" })).toBeVisible();
  const content = page.getByTestId("settings-content");
  const mainWidth = await page.locator("main").evaluate((el) => el.clientWidth);
  expect(await content.evaluate((el) => el.clientWidth)).toBe(mainWidth);

  await page.getByRole("link", { name: "Storage" }).click();
  await expect(page.getByRole("heading", { name: "Storage & Data" })).toBeVisible();
  expect(await content.evaluate((el) => el.clientWidth)).toBeLessThan(mainWidth);

  await page.goto("/settings?tab=nothing");
  await expect(content).toHaveAttribute("data-tab", "nothing");
  await expect(content).toBeEmpty();
});

test("every control sends exactly its key and value; a stored bare gemini marks Gemini active", async ({ open, bridge }) => {
  bridge.on("storage_get_breakdown", { databaseBytes: 0, videosBytes: 0, logsBytes: 0, otherBytes: 0, totalBytes: 0 });
  bridge.on("plugin:autostart|is_enabled", false);
  bridge.refuse("is_extension_connected", "Internal error: not implemented: is_extension_connected");
  const page = await open("/settings?tab=ai", { storage: signedInStorage() });
  await expect(page.getByTestId("engine-lumora.gemini")).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByTestId("engine-lumora.openai")).toHaveAttribute("aria-pressed", "false");

  const controls: Array<[string, string, (p: Page) => Promise<unknown>, Record<string, unknown>]> = [
    ["ai", "engine", (p) => p.getByTestId("engine-lumora.openai").click(), { aiProvider: "lumora.openai" }],
    ["ai", "transcription", (p) => p.getByRole("button", { name: /Whisper\.cpp/ }).click(), { transcriptionEngine: "whisper" }],
    ["ai", "semantic search", (p) => p.getByRole("switch", { name: "Smart Semantic Search" }).click(), { smartSearchEnabled: true }],
    [
      "ai",
      "retries",
      (p) => p.getByRole("combobox", { name: "Network Resilience & Retries" }).selectOption("10"),
      { aiMaxRetries: 10 },
    ],
    ["general", "theme", (p) => p.getByRole("button", { name: /Light Mode/ }).click(), { theme: "light" }],
    ["general", "theme", (p) => p.getByRole("button", { name: /System Sync/ }).click(), { theme: "system" }],
    ["general", "auto-record", (p) => p.getByRole("switch", { name: "Bulletproof Auto-Record" }).click(), { autoStartRecording: false }],
    [
      "general",
      "spoken language",
      (p) => p.getByLabel("Default Spoken Meeting Language").selectOption("de"),
      { spokenLanguage: "de" },
    ],
    ["general", "interface language", (p) => p.getByLabel("App Interface Language").selectOption("es"), { language: "es" }],
    ["storage", "vault sync", (p) => p.getByRole("switch", { name: "Markdown Vault Sync" }).click(), { autoExportMarkdown: true }],
    [
      "storage",
      "vault path",
      (p) => p.getByLabel("Vault Directory Absolute Path").pressSequentially("/v"),
      { markdownExportPath: "/v" },
    ],
  ];
  for (const [tab, what, act, input] of controls) {
    if (!page.url().endsWith(`tab=${tab}`)) await page.getByRole("link", { name: tabLabel(tab) }).click();
    const before = bridge.sent("settings_update").length;
    await act(page);
    await expect.poll(() => bridge.sent("settings_update").slice(before).at(-1), what).toEqual({ input });
  }
  // The retry count went out as a number.
  expect(bridge.sent("settings_update").some((s) => (s.input as { aiMaxRetries?: unknown }).aiMaxRetries === 10)).toBe(true);
  await expect(page.locator("html")).toHaveClass(/dark|light/);
});

function tabLabel(tab: string) {
  return { ai: "AI & Intelligence", general: "General", storage: "Storage" }[tab] ?? tab;
}

test("a refused change flips back and is logged as SettingsStore", async ({ open, bridge }) => {
  bridge.refuse("settings_update", "Database error: disk full");
  const page = await open("/settings?tab=ai", { storage: signedInStorage() });
  const semantic = page.getByRole("switch", { name: "Smart Semantic Search" });
  await expect(semantic).toHaveAttribute("aria-checked", "false");
  await semantic.click();
  await expect.poll(() => bridge.sent("logger_write")).toContainEqual({
    input: { level: "ERROR", module: "SettingsStore", message: "Database error: disk full" },
  });
  await expect(semantic).toHaveAttribute("aria-checked", "false");
});

const kBreakdowns: Array<[string, Record<string, number> | null, string[], boolean]> = [
  ["a breakdown that fails", null, ["Calculating disk usage...", "Total: 0 B"], false],
  ["a total of 0", { databaseBytes: 0, videosBytes: 0, logsBytes: 0, otherBytes: 0, totalBytes: 0 }, ["Calculating disk usage..."], false],
  [
    "sizes in their units",
    { databaseBytes: 1536, videosBytes: 1_048_576, logsBytes: 512, otherBytes: 10, totalBytes: 1_050_634 },
    ["Total: 1 MB", "Videos: 1 MB", "Database: 1.5 KB", "Logs & Cache: 512 B"],
    true,
  ],
];
for (const [name, breakdown, texts, bar] of kBreakdowns) {
  test(`storage breakdown: ${name}`, async ({ open, bridge }) => {
    withBreakdown(bridge, breakdown);
    const page = await open("/settings?tab=storage", { storage: signedInStorage() });
    for (const text of texts) await expect(page.getByText(text, { exact: true })).toBeVisible();
    await expect(page.getByTestId("breakdown-bar")).toHaveCount(bar ? 1 : 0);
    await expect(page.getByText("Video Asset Cleanup")).toHaveCount(0);
  });
}

test("storage actions: each refusal and success shows its toast", async ({ open, bridge }) => {
  withBreakdown(bridge, { databaseBytes: 10, videosBytes: 10, logsBytes: 10, otherBytes: 0, totalBytes: 30 });
  bridge.on("lectures_list", [
    { id: "v1", title: "Physics Lab", createdAt: "2026-03-01T10:00:00Z", videoPath: "/home/ada/Documents/LUMORA/Data/videos/v1.webm" },
  ]);
  const page = await open("/settings?tab=storage", { storage: signedInStorage() });
  const move = page.getByRole("button", { name: "Move Files" });
  const backup = page.getByRole("button", { name: "Export Backup" });
  await page.getByPlaceholder("e.g. D:\\LUMORA_Vault").fill("   ");
  await page.getByPlaceholder("e.g. D:\\Backups\\lumora_backup.sqlite").fill("   ");
  await expect(move).toBeDisabled();
  await expect(backup).toBeDisabled();

  const cases: Array<[string, string | null, () => Promise<void>, string]> = [
    [
      "storage_change_location",
      "Internal error: the new storage folder is not empty",
      async () => {
        await page.getByPlaceholder("e.g. D:\\LUMORA_Vault").fill("  /mnt/vault  ");
        await move.click();
      },
      "Failed to move storage location. Internal error: the new storage folder is not empty",
    ],
    [
      "storage_change_location",
      null,
      async () => {
        await page.getByPlaceholder("e.g. D:\\LUMORA_Vault").fill("/mnt/vault");
        await move.click();
      },
      "Storage location updated successfully.",
    ],
    [
      "storage_backup_database",
      "IO error: Permission denied",
      async () => {
        await page.getByPlaceholder("e.g. D:\\Backups\\lumora_backup.sqlite").fill("/root/b.sqlite");
        await backup.click();
      },
      "Backup failed: IO error: Permission denied",
    ],
    [
      "storage_backup_database",
      null,
      async () => {
        await page.getByPlaceholder("e.g. D:\\Backups\\lumora_backup.sqlite").fill(" /tmp/b.sqlite ");
        await backup.click();
      },
      "Database backup created successfully!",
    ],
    [
      "storage_delete_video",
      "IO error: No such file",
      async () => {
        await page.getByRole("button", { name: "Free Space" }).click();
        await page.getByRole("button", { name: "Confirm" }).click();
      },
      "Failed to delete video: IO error: No such file",
    ],
    [
      "storage_delete_video",
      null,
      async () => {
        await page.getByRole("button", { name: "Free Space" }).click();
        await expect(
          page.getByText('Delete video recording for "Physics Lab"? Notes, transcripts, and action items will remain completely intact.'),
        ).toBeVisible();
        await page.getByRole("button", { name: "Confirm" }).click();
      },
      "Video recording deleted to free up space.",
    ],
  ];
  for (const [cmd, refusal, act, text] of cases) {
    if (refusal) bridge.refuse(cmd, refusal);
    else bridge.on(cmd, null);
    await act();
    await expect(toast(page, text)).toBeVisible();
    await page.getByRole("status").getByRole("button", { name: "Close" }).first().click();
  }
  expect(bridge.sent("storage_change_location")).toEqual([{ input: { newPath: "/mnt/vault" } }, { input: { newPath: "/mnt/vault" } }]);
  expect(bridge.sent("storage_backup_database").at(-1)).toEqual({ input: { destinationPath: "/tmp/b.sqlite" } });
  expect(bridge.sent("storage_delete_video").at(-1)).toEqual({ id: "v1" });
  // A success clears its field; the failure kept it.
  await expect(page.getByPlaceholder("e.g. D:\\LUMORA_Vault")).toHaveValue("");
  await expect(page.getByPlaceholder("e.g. D:\\Backups\\lumora_backup.sqlite")).toHaveValue("");
});

test("the extension badge follows the command and the event, and stops listening with the tab", async ({ open, bridge }) => {
  bridge.on("is_extension_connected", true);
  bridge.on("plugin:autostart|is_enabled", false);
  const page = await open("/settings?tab=general", { storage: signedInStorage() });
  const badge = page.getByTestId("extension-badge");
  await expect(badge).toHaveText("Connected (ws://127.0.0.1:1421)");
  await expect(page.getByRole("button", { name: "Companion Docs" })).toBeVisible();
  await expect.poll(() => bridge.listening("extension-status-changed")).toBe(1);
  bridge.emit("extension-status-changed", false);
  await expect(badge).toHaveText("Not Connected");
  await expect(page.getByRole("button", { name: "Install Extension" })).toBeVisible();
  await page.getByRole("link", { name: "Pets" }).click();
  await expect.poll(() => bridge.listening("extension-status-changed")).toBe(0);

  bridge.refuse("is_extension_connected", "Internal error: not implemented: is_extension_connected");
  await page.getByRole("link", { name: "General" }).click();
  await expect(page.getByTestId("extension-badge")).toHaveText("Not Connected");
});

test("start at log-on: disabled until read, a refused change flips back", async ({ open, bridge }) => {
  let answer: (v: boolean) => void = () => {};
  bridge.on("plugin:autostart|is_enabled", () => new Promise<boolean>((r) => (answer = r)));
  bridge.refuse("plugin:autostart|enable", "cannot write the start-at-log-on entry");
  bridge.on("plugin:autostart|disable", null);
  const page = await open("/settings?tab=general", { storage: signedInStorage() });
  const launch = page.getByRole("switch", { name: "Launch on System Startup" });
  await expect(launch).toBeDisabled();
  // The answer can only be given once the question has reached the bridge.
  await expect.poll(() => bridge.sent("plugin:autostart|is_enabled").length).toBe(1);
  await expect(launch).toBeDisabled();
  answer(false);
  await expect(launch).toBeEnabled();
  await launch.click();
  await expect.poll(() => bridge.sent("plugin:autostart|enable").length).toBe(1);
  await expect(launch).toHaveAttribute("aria-checked", "false");
});
