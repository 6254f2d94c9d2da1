// The settings page against the real program (a program of its own: the storage folder
// moves here). Tests tagged @keyring need a Secret Service and run under
// scripts/with-keyring.sh.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { formatSize } from "../../src/pages/settings/options";
import { signedInStorage } from "../fixtures/policy";
import { expect, screenshotDir, test, type Program } from "../fixtures/realProgram";

test.use({ seed: ["lectures=3", "folders=0", "tags=0"] });

const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });
const json = async (run: Promise<string>) => JSON.parse(await run);

// The program's answer to a command, or its error text.
async function outcome(program: Program, cmd: string, args: unknown): Promise<string> {
  try {
    return await program.invoke(cmd, args);
  } catch (e) {
    return String((e as { stdout?: string }).stdout ?? "").trim();
  }
}

function shot(page: Page, name: string) {
  mkdirSync(screenshotDir, { recursive: true });
  return page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

test("every tab renders; screenshots are kept", async ({ open }) => {
  const page = await open("/settings", signedInStorage());
  for (const [tab, heading] of [
    ["profile", "My Profile"],
    ["general", "General Preferences"],
    ["ai", "AI & Intelligence"],
    ["pets", "Desktop Companions"],
    ["integrations", "Integrations Hub"],
    ["storage", "Storage & Data"],
    ["feedback", "Feedback & Community Support"],
  ]) {
    await page.goto(`/settings?tab=${tab}`);
    await expect(page.getByRole("heading", { name: heading, exact: true })).toBeVisible();
    await shot(page, `settings-${tab}`);
  }
  await page.goto("/settings?tab=integrations");
  await page.getByTestId("integration-lumora.notion").click();
  await expect(page.getByRole("dialog", { name: "Notion setup" })).toBeVisible();
  await shot(page, "integrations-setup-dialog");
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  await page.getByTestId("integration-lumora.google-calendar").click();
  await page.getByRole("button", { name: "Open Calendar Connect Modal" }).click();
  await expect(page.getByRole("dialog", { name: "Google Calendar Integration" })).toBeVisible();
  await shot(page, "calendar-sync-dialog");
});

test("stored controls and the three front-end keys survive a reload", async ({ open, program }) => {
  const page = await open("/settings?tab=general", signedInStorage());
  const steps: Array<[string, (p: Page) => Promise<unknown>]> = [
    ["general", (p) => p.getByRole("button", { name: /Light Mode/ }).click()],
    ["general", (p) => p.getByRole("switch", { name: "Bulletproof Auto-Record" }).click()],
    ["general", (p) => p.getByLabel("Default Spoken Meeting Language").selectOption("ja")],
    ["general", (p) => p.getByLabel("App Interface Language").selectOption("es")],
    ["ai", (p) => p.getByTestId("engine-lumora.openai").click()],
    ["ai", (p) => p.getByRole("button", { name: /Whisper\.cpp/ }).click()],
    ["ai", (p) => p.getByRole("switch", { name: "Smart Semantic Search" }).click()],
    ["ai", (p) => p.getByRole("combobox", { name: "Network Resilience & Retries" }).selectOption("3")],
    ["storage", (p) => p.getByRole("switch", { name: "Markdown Vault Sync" }).click()],
    ["storage", (p) => p.getByLabel("Vault Directory Absolute Path").fill("/srv/vault/meetings")],
  ];
  for (const [tab, act] of steps) {
    if (!page.url().endsWith(`tab=${tab}`)) await page.goto(`/settings?tab=${tab}`);
    await act(page);
  }
  await expect
    .poll(async () => {
      const s = await json(program.invoke("settings_get"));
      return [s.theme, s.language, s.aiProvider, s.smartSearchEnabled, s.aiMaxRetries, s.autoExportMarkdown, s.markdownExportPath];
    })
    .toEqual(["light", "es", "lumora.openai", true, 3, true, "/srv/vault/meetings"]);

  await page.reload();
  const checks: Array<[string, (p: Page) => Promise<void>]> = [
    ["general", (p) => expect(p.getByRole("button", { name: /Light Mode/ })).toHaveAttribute("aria-pressed", "true")],
    ["general", (p) => expect(p.getByRole("switch", { name: "Bulletproof Auto-Record" })).toHaveAttribute("aria-checked", "false")],
    ["general", (p) => expect(p.getByLabel("Default Spoken Meeting Language")).toHaveValue("ja")],
    ["general", (p) => expect(p.getByLabel("App Interface Language")).toHaveValue("es")],
    ["ai", (p) => expect(p.getByTestId("engine-lumora.openai")).toHaveAttribute("aria-pressed", "true")],
    ["ai", (p) => expect(p.getByRole("button", { name: /Whisper\.cpp/ })).toHaveAttribute("aria-pressed", "true")],
    ["ai", (p) => expect(p.getByRole("switch", { name: "Smart Semantic Search" })).toHaveAttribute("aria-checked", "true")],
    ["ai", (p) => expect(p.getByRole("combobox", { name: "Network Resilience & Retries" })).toHaveValue("3")],
    ["storage", (p) => expect(p.getByRole("switch", { name: "Markdown Vault Sync" })).toHaveAttribute("aria-checked", "true")],
    ["storage", (p) => expect(p.getByLabel("Vault Directory Absolute Path")).toHaveValue("/srv/vault/meetings")],
  ];
  for (const [tab, check] of checks) {
    if (!page.url().endsWith(`tab=${tab}`)) await page.goto(`/settings?tab=${tab}`);
    await check(page);
  }
  await program.invoke("settings_update", {
    input: { theme: "dark", language: "en", aiProvider: "gemini", smartSearchEnabled: false, aiMaxRetries: 5, autoExportMarkdown: false },
  });
});

test("the breakdown shows the program's own answer", async ({ open, answers }) => {
  const page = await open("/settings?tab=storage", signedInStorage());
  await expect.poll(() => answers.some((a) => a.cmd === "storage_get_breakdown")).toBe(true);
  const breakdown = answers.find((a) => a.cmd === "storage_get_breakdown")!.value as Record<string, number>;
  expect(breakdown.totalBytes).toBeGreaterThan(0);
  await expect(page.getByText(`Total: ${formatSize(breakdown.totalBytes)}`)).toBeVisible();
  await expect(page.getByText(`Videos: ${formatSize(breakdown.videosBytes)}`)).toBeVisible();
  await expect(page.getByText(`Database: ${formatSize(breakdown.databaseBytes)}`)).toBeVisible();
  await expect(page.getByText(`Logs & Cache: ${formatSize(breakdown.logsBytes)}`)).toBeVisible();
});

test("Move Files: into a new folder, then a refusal for a folder that is not empty", async ({ open, program }) => {
  const before = (await json(program.invoke("storage_get_layout"))).root as string;
  const target = join(program.root, "moved", "LUMORA");
  const page = await open("/settings?tab=storage", signedInStorage());
  await page.getByPlaceholder("e.g. D:\\LUMORA_Vault").fill(`  ${target}  `);
  await page.getByRole("button", { name: "Move Files" }).click();
  await expect(toast(page, "Storage location updated successfully.")).toBeVisible();
  await expect(page.getByTestId("current-directory")).toHaveText(target);
  expect(existsSync(join(target, "Data", "lumora.sqlite"))).toBe(true);
  expect(existsSync(join(before, "Data", "lumora.sqlite"))).toBe(false);

  const occupied = join(program.root, "occupied");
  mkdirSync(occupied, { recursive: true });
  writeFileSync(join(occupied, "keep.txt"), "mine");
  const refusal = await outcome(program, "storage_change_location", { input: { newPath: occupied } });
  expect(refusal).toMatch(/^Internal error: /);
  await page.getByPlaceholder("e.g. D:\\LUMORA_Vault").fill(occupied);
  await page.getByRole("button", { name: "Move Files" }).click();
  await expect(toast(page, `Failed to move storage location. ${refusal}`)).toBeVisible();
  expect(readFileSync(join(occupied, "keep.txt"), "utf8")).toBe("mine");
  await expect(page.getByTestId("current-directory")).toHaveText(target);
});

test("Export Backup writes a SQLite file", async ({ open, program }) => {
  // A page in a browser may have files written only below the user's folders.
  const destination = join(program.documents, "backups", "lumora_backup.sqlite");
  mkdirSync(join(program.documents, "backups"), { recursive: true });
  const page = await open("/settings?tab=storage", signedInStorage());
  await page.getByPlaceholder("e.g. D:\\Backups\\lumora_backup.sqlite").fill(destination);
  await page.getByRole("button", { name: "Export Backup" }).click();
  await expect(toast(page, "Database backup created successfully!")).toBeVisible();
  expect(readFileSync(destination).subarray(0, 16).toString("latin1")).toBe("SQLite format 3\u0000");
});

test("Free Space removes the video and lowers videosBytes", async ({ open, program, answers }) => {
  const root = (await json(program.invoke("storage_get_layout"))).root as string;
  const video = join(root, "Data", "videos", "lecture-00002.webm");
  mkdirSync(join(root, "Data", "videos"), { recursive: true });
  writeFileSync(video, Buffer.alloc(256 * 1024, 7));
  await program.invoke("lectures_update", { input: { id: "lecture-00002", videoPath: video } });
  const page = await open("/settings?tab=storage", signedInStorage());
  await expect(page.getByText("Video Asset Cleanup")).toBeVisible();
  await expect.poll(() => answers.filter((a) => a.cmd === "storage_get_breakdown").length).toBe(1);
  const first = answers.find((a) => a.cmd === "storage_get_breakdown")!.value as { videosBytes: number };
  expect(first.videosBytes).toBeGreaterThanOrEqual(256 * 1024);
  await page.getByRole("button", { name: "Free Space" }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(toast(page, "Video recording deleted to free up space.")).toBeVisible();
  await expect.poll(() => answers.filter((a) => a.cmd === "storage_get_breakdown").length).toBe(2);
  const second = answers.filter((a) => a.cmd === "storage_get_breakdown")[1].value as { videosBytes: number };
  expect(second.videosBytes).toBeLessThanOrEqual(first.videosBytes - 256 * 1024);
  expect(existsSync(video)).toBe(false);
  await expect(page.getByText("Video Asset Cleanup")).toHaveCount(0);
});

test("the start-at-log-on switch writes and removes the autostart entry", async ({ open, program }) => {
  const entry = join(program.env.XDG_CONFIG_HOME as string, "autostart", "com.lumora.assistant.desktop");
  const page = await open("/settings?tab=general", signedInStorage());
  const launch = page.getByRole("switch", { name: "Launch on System Startup" });
  await expect(launch).toBeEnabled();
  await expect(launch).toHaveAttribute("aria-checked", "false");
  await launch.click();
  await expect.poll(() => existsSync(entry)).toBe(true);
  expect(readFileSync(entry, "utf8")).toContain("--minimized");
  await page.reload();
  await expect(launch).toHaveAttribute("aria-checked", "true");
  await launch.click();
  await expect.poll(() => existsSync(entry)).toBe(false);
});

test("@keyring provider tokens: save, reload, Connected with the last four, Disconnect", async ({ open, program }) => {
  const key = "sk-proj-keyringtest0000000000abcdWXYZ";
  const page = await open("/settings?tab=integrations", signedInStorage());
  await page.getByTestId("integration-lumora.openai").click();
  await page.getByRole("dialog").getByPlaceholder("Paste your secret key here...").fill(key);
  await page.getByRole("dialog").getByRole("button", { name: "Save & Connect" }).click();
  await expect(toast(page, "OpenAI connected successfully!")).toBeVisible();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(await program.invoke("settings_get_provider_token", { input: { provider_id: "lumora.openai" } })).toBe(JSON.stringify(key));

  await page.reload();
  const card = page.getByTestId("integration-lumora.openai");
  await expect(card.getByText("Connected")).toBeVisible();
  await expect(card.getByTestId("credential-hint")).toHaveText("Saved •••• WXYZ");
  expect(await page.content()).not.toContain("keyringtest");
  await card.click();
  await page.getByRole("dialog").getByRole("button", { name: "Disconnect" }).click();
  await expect(toast(page, "OpenAI disconnected.")).toBeVisible();
  expect(await program.invoke("settings_get_provider_token", { input: { provider_id: "lumora.openai" } })).toBe("null");
});
