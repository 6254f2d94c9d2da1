// What every built page looks like to a user who cannot see it well or not at all: text
// contrast in both themes, an accessibility scan of each page in both themes (with a
// screenshot of each for a person to look at), and the library when the program is gone.
import type { Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { contrastOf, seriousViolations } from "../fixtures/a11y";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";
import { serveDist } from "../fixtures/static";

const shots = resolve(fileURLToPath(new URL("../../../build/e2e-screenshots/pages", import.meta.url)));

function library(bridge: MockBridge, count = 50) {
  const lectures = Array.from({ length: count }, (_, i) => ({
    id: `l${i}`,
    title: `Lecture ${i + 1}: ${["Waves", "Rome", "Cells", "Proofs", "Markets"][i % 5]}`,
    createdAt: new Date(Date.UTC(2026, 2, 1) - i * 86_400_000).toISOString(),
    updatedAt: new Date(Date.UTC(2026, 2, 1) - i * 86_400_000).toISOString(),
    durationMs: (i + 1) * 60_000,
    folderId: i % 7 === 0 ? "f1" : null,
    course: ["Physics", "History", "Biology"][i % 3],
    tags: [],
    isFavorite: i % 9 === 0,
    isArchived: false,
  }));
  const folders = [
    { id: "f1", name: "Physics", icon: null, color: null },
    { id: "f2", name: "History", icon: null, color: null },
  ];
  bridge.on("lectures_list", lectures);
  bridge.on("folders_list", folders);
  bridge.on("get_folder_tree", folders.map((folder) => ({ folder, children: [] })));
  bridge.on("screenshots_get", []);
  bridge.on("tags_list", []);
  bridge.on("lectures_list_trash", lectures.slice(0, 4).map((l) => ({ ...l, deletedAt: Date.now() - 86_400_000 })));
  bridge.on("dashboard_summary", null);
  bridge.on("storage_get_breakdown", { totalBytes: 0, videosBytes: 0, audioBytes: 0, screenshotsBytes: 0, databaseBytes: 0, otherBytes: 0 });
}

const signedIn = signedInStorage();
const kPages: Array<{ name: string; path: string; storage: Array<{ name: string; value: string }>; ready: (p: Page) => Promise<void> }> = [
  { name: "onboarding", path: "/onboarding", storage: [], ready: (p) => expect(p.getByText("Welcome to Lumora").first()).toBeVisible() },
  { name: "login", path: "/login", storage: [{ name: "hasSeenOnboarding", value: "true" }], ready: (p) => expect(p.getByRole("heading", { name: "Welcome Back" })).toBeVisible() },
  { name: "setup-storage", path: "/setup-storage", storage: signedInStorage({ needs_storage_setup: "true" }), ready: (p) => expect(p.getByText("Storage Vault Setup")).toBeVisible() },
  { name: "library", path: "/lectures", storage: signedIn, ready: (p) => expect(p.locator("[data-lecture-id]").first()).toBeVisible() },
  { name: "trash", path: "/trash", storage: signedIn, ready: (p) => expect(p.locator("[data-lecture-id]").first()).toBeVisible() },
  { name: "terms", path: "/terms", storage: signedIn, ready: (p) => expect(p.getByRole("heading", { name: "Terms & Policies" })).toBeVisible() },
  { name: "not-found", path: "/no/such/page", storage: signedIn, ready: (p) => expect(p.getByText("Page Not Found")).toBeVisible() },
  ...["profile", "general", "ai", "pets", "integrations", "storage", "feedback"].map((tab) => ({
    name: `settings-${tab}`,
    path: `/settings?tab=${tab}`,
    storage: signedIn,
    ready: (p: Page) => expect(p.locator("main h1, main h2").first()).toBeVisible(),
  })),
];

// One test per page and theme, run side by side: each scan is independent of the others.
test.describe("accessibility", () => {
  test.describe.configure({ mode: "parallel" });
  for (const theme of ["dark", "light"] as const) {
    for (const { name, path, storage, ready } of kPages) {
      test(`no serious accessibility violation: ${name}, ${theme} theme; screenshots`, async ({ open, bridge }) => {
        library(bridge);
        bridge.settings.theme = theme;
        mkdirSync(shots, { recursive: true });
        const page = await open(path, { storage });
        await ready(page);
        await expect(page.locator("html")).toHaveClass(new RegExp(theme));
        const found = (await seriousViolations(page)).map((v) => `${v.id} (${v.impact}) ${v.help} at ${v.targets.join(" | ")}`);
        // Screenshots for a person to look at (build/e2e-screenshots/pages).
        for (const [width, height] of [
          [1024, 700],
          [1920, 1080],
        ]) {
          await page.setViewportSize({ width, height });
          await ready(page);
          await page.screenshot({ path: join(shots, `${name}-${theme}-${width}x${height}.png`) });
        }
        expect(found).toEqual([]);
      });
    }
  }
});

test("contrast of the primary button, secondary text and a card title in both themes", async ({ open, bridge }) => {
  library(bridge, 3);
  const rows: string[] = [];
  for (const theme of ["dark", "light"] as const) {
    bridge.settings.theme = theme;
    const page = await open("/lectures", { storage: signedIn });
    await expect(page.locator("html")).toHaveClass(new RegExp(theme));
    const cases: Array<[string, ReturnType<Page["locator"]>, number]> = [
      ["primary button", page.getByRole("button", { name: "New", exact: true }), 4.5],
      ["secondary text (a card's date line)", page.locator("[data-lecture-id] .text-muted-foreground").first(), 4.5],
      ["card title", page.getByTestId("lecture-title").first(), 4.5],
      ["sidebar entry", page.getByRole("link", { name: "Bookmarks" }), 4.5],
    ];
    for (const [what, locator, floor] of cases) {
      const ratio = await contrastOf(locator);
      if (ratio < floor) rows.push(`${theme} ${what}: ${ratio.toFixed(2)}:1`);
    }
    await page.context().close();
  }
  expect(rows).toEqual([]);
});

test("without the program the library says it cannot reach it, keeps trying, and fills in once it can", async ({ browser, bridge }) => {
  library(bridge, 3);
  const server = await serveDist();
  try {
    const context = await browser.newContext({
      baseURL: server.origin,
      storageState: { cookies: [], origins: [{ origin: server.origin, localStorage: signedIn }] },
    });
    // No bridge yet: the address serves only the pages, as when the program has gone.
    const page = await context.newPage();
    await page.goto("/lectures");
    await expect(page.getByText("Cannot reach Lumora. Is the program still running?").first()).toBeVisible();
    await expect(page.getByTestId("list-error")).toBeVisible();
    await expect(page.getByText("No lectures yet")).toHaveCount(0);
    // The program is back: the next try loads the list and the notices go.
    await bridge.install(context);
    await expect(page.locator("[data-lecture-id]")).toHaveCount(3, { timeout: 20_000 });
    await expect(page.getByTestId("list-error")).toHaveCount(0);
    await expect(page.getByText("Cannot reach Lumora. Is the program still running?")).toHaveCount(0);
    await context.close();
  } finally {
    await server.close();
  }
});

test("a refused list keeps what was shown and says why; an empty state only after an answer", async ({ open, bridge }) => {
  library(bridge, 3);
  const page = await open("/lectures", { storage: signedIn });
  await expect(page.locator("[data-lecture-id]")).toHaveCount(3);
  bridge.refuse("lectures_list", "Database error: disk I/O error");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect(page.getByRole("alert").filter({ hasText: "Database error: disk I/O error" })).toBeVisible();
  await expect(page.locator("[data-lecture-id]")).toHaveCount(3);
  bridge.on("lectures_list", []);
  await expect(page.getByText("No lectures yet")).toBeVisible({ timeout: 20_000 });
  await expect(page.getByRole("alert").filter({ hasText: "Database error" })).toHaveCount(0);
});

test("the list view groups by last update: an edited old lecture moves under Today", async ({ open, bridge }) => {
  const now = Date.UTC(2026, 11, 18, 12);
  const lectures = [
    { id: "a", title: "Old, just edited", createdAt: "2026-10-02T10:00:00Z", updatedAt: "2026-10-02T10:00:00Z" },
    { id: "b", title: "From December", createdAt: "2026-12-02T10:00:00Z", updatedAt: "2026-12-02T10:00:00Z" },
  ].map((l) => ({ ...l, durationMs: 60_000, folderId: null, tags: [], isFavorite: false, isArchived: false }));
  bridge.on("lectures_list", () => lectures);
  bridge.on("screenshots_get", []);
  const page = await open("/lectures", { storage: signedIn, beforeLoad: (p) => p.clock.setFixedTime(now) });
  await page.getByRole("button", { name: "List view" }).click();
  const headings = page.getByTestId("lecture-list").getByRole("heading");
  await expect(headings).toHaveText([/^December 2026/, /^October 2026/]);
  lectures[0].updatedAt = new Date(now - 60_000).toISOString();
  bridge.emit("refresh_lectures", null);
  await expect(headings).toHaveText([/^Today/, /^December 2026/]);
  await expect(page.getByTestId("lecture-title")).toHaveText(["Old, just edited", "From December"]);
});

test("storage setup asks for the documents folder by name and shows it", async ({ open, bridge }) => {
  bridge.on("plugin:path|resolve_directory", (args) => {
    if (args.directory !== "document") throw `invalid type: ${typeof args.directory} \`${String(args.directory)}\`, expected a string`;
    return "/home/ada/Dokumente/";
  });
  const page = await open("/setup-storage", { storage: signedInStorage({ needs_storage_setup: "true" }) });
  await expect(page.getByText("/home/ada/Dokumente/LUMORA").first()).toBeVisible();
  expect(bridge.sent("plugin:path|resolve_directory")).toEqual([{ directory: "document" }]);
});

test("a signed-in user whose storage folder was never confirmed is asked for it again", async ({ open }) => {
  // Closed at the profile step: signed in, but neither flag written.
  const storage = signedInStorage().filter((e) => e.name !== "hasSetupStoragePath");
  const page = await open("/tasks", { storage });
  await expect(page).toHaveURL(/\/setup-storage$/);
  await expect(page.getByText("Storage Vault Setup")).toBeVisible();
});

test("the profile's figures count the library when the settings page is the first one opened", async ({ open, bridge }) => {
  library(bridge, 3);
  const page = await open("/settings?tab=profile", { storage: signedIn });
  await expect(page.getByTestId("metric-Meetings Recorded")).toHaveText("3");
  await expect(page.getByTestId("metric-Audio Processed")).toHaveText("6m");
});
