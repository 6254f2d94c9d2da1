// The pages against the real program (`build/lumora --headless`).
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { signedInStorage } from "../fixtures/policy";
import { expect, screenshotDir, test } from "../fixtures/realProgram";

test("a fresh profile lands on onboarding and reaches the workspace through sign-in and storage setup", async ({
  open,
  program,
}) => {
  const page = await open("/");
  await expect(page).toHaveURL(/\/onboarding$/);
  await page.getByRole("button", { name: "Skip" }).click();
  await expect(page).toHaveURL(/\/login$/);
  await page.getByRole("button", { name: "Create Account" }).first().click();
  await page.getByLabel("Email Address").fill("ada@example.org");
  await page.getByLabel("Password", { exact: true }).fill("analytical");
  await page.getByLabel("Confirm Password", { exact: true }).fill("analytical");
  await page.locator("form").getByRole("button", { name: "Create Account" }).click();
  await page.getByPlaceholder("your_username…").fill("ada");
  await page.getByRole("button", { name: "Save Profile" }).click();
  await expect(page).toHaveURL(/\/setup-storage$/);
  // The default folder comes from the program: the documents folder of its HOME.
  await expect(page.getByTestId("default-path")).toHaveText(join(program.documents, "LUMORA"));
  // Headless, the program has no native dialogs: the picker fails with the page's toast.
  await page.getByRole("button", { name: "Browse..." }).click();
  await expect(page.getByRole("status").filter({ hasText: "Unable to open folder selector" })).toBeVisible();
  await page.getByRole("button", { name: "Confirm & Enter Workspace" }).click();
  await expect(page.getByRole("status").filter({ hasText: "Storage location configured successfully." })).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`^${program.origin}/$`));
  expect(JSON.parse(await program.invoke("storage_get_layout")).root).toBe(join(program.documents, "LUMORA"));
});

const kRoutes: Array<[string, string, RegExp | string]> = [
  ["dashboard", "/", "Welcome to Lumora"],
  ["library", "/lectures", "Library"],
  ["notes", "/notes", "My notes"],
  ["ai", "/ai", "AI Workspace"],
  ["tasks", "/tasks", "Action Items"],
  ["trash", "/trash", "Trash"],
  ["settings", "/settings", "My Profile"],
  ["terms", "/terms", "Terms & Policies"],
  ["not-found", "/nothing-here", "Page Not Found"],
];

test("the routes render; screenshots are kept for a person to look at", async ({ open }) => {
  // Thirteen page loads and screenshots: more than one test's usual time on a slow machine.
  test.setTimeout(90_000);
  mkdirSync(screenshotDir, { recursive: true });
  const page = await open("/", signedInStorage());
  for (const [name, path, heading] of kRoutes) {
    await page.goto(path);
    await expect(page.getByRole("heading", { name: heading, exact: true }).first()).toBeVisible();
    await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
  }
  const guest = await open("/onboarding");
  await expect(guest.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await guest.screenshot({ path: join(screenshotDir, "onboarding.png") });
  await guest.goto("/login");
  await expect(guest.getByRole("heading", { name: "Welcome Back" })).toBeVisible();
  await guest.screenshot({ path: join(screenshotDir, "login.png") });
  const setup = await open("/setup-storage", signedInStorage({ needs_storage_setup: "true" }));
  await expect(setup.getByRole("heading", { name: "Storage Vault Setup" })).toBeVisible();
  await setup.screenshot({ path: join(screenshotDir, "setup-storage.png") });
});

test("the title bar's buttons send the window commands in their order", async ({ open, frames }) => {
  const page = await open("/", signedInStorage());
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  frames.length = 0;
  await page.getByRole("button", { name: "Minimize" }).click();
  await page.getByRole("button", { name: "Maximize" }).click();
  await expect(page.getByRole("button", { name: "Restore" })).toBeVisible();
  await page.getByRole("button", { name: "Restore" }).click();
  await expect(page.getByRole("button", { name: "Maximize" })).toBeVisible();
  await page.getByRole("button", { name: "Close", exact: true }).click();
  await expect
    .poll(() => frames.filter((c) => /window/.test(c) && !c.endsWith("is_maximized")))
    .toEqual(["plugin:window|minimize", "plugin:window|maximize", "plugin:window|unmaximize", "window_close"]);
});

test("navigate_route from the program moves the page", async ({ open, program }) => {
  const page = await open("/", signedInStorage());
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  // Sent again until the page's listener has taken it (the page has left "/"); the lecture route
  // then redirects to the notes page on its own, which may take a moment on a busy machine.
  await expect
    .poll(async () => {
      if (new URL(page.url()).pathname === "/")
        await program.invoke("plugin:event|emit", { event: "navigate_route", payload: "/lectures/abc?tab=study" });
      return new URL(page.url()).pathname + new URL(page.url()).search;
    })
    .toBe("/notes?tab=study&noteId=abc");
});

test("a theme and language change persist across a reload", async ({ open, program }) => {
  const page = await open("/", signedInStorage());
  await expect(page.locator("html")).toHaveClass("dark");
  await page.getByRole("button", { name: /Ada/ }).hover();
  await page.getByRole("menuitem", { name: "Light Mode" }).click();
  await expect(page.locator("html")).toHaveClass("light");
  await expect.poll(async () => JSON.parse(await program.invoke("settings_get")).theme).toBe("light");
  await program.invoke("settings_update", { input: { language: "fr" } });
  await page.reload();
  await expect(page.locator("html")).toHaveClass("light");
  await expect(page.getByRole("heading", { name: "Bienvenue sur Lumora" })).toBeVisible();
  await program.invoke("settings_update", { input: { theme: "dark", language: "en" } });
});
