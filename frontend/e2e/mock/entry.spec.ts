// The entry pages and the guard against a scripted bridge.
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";

test("a first start lands on onboarding; Escape finishes it and sign-in follows", async ({ open }) => {
  const page = await open("/");
  await expect(page).toHaveURL(/\/onboarding$/);
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.getByRole("button", { name: "Features", exact: true }).click();
  await expect(page.getByRole("heading", { name: "Interactive Feature Suite" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page).toHaveURL(/\/login$/);
  expect(await page.evaluate(() => localStorage.getItem("hasSeenOnboarding"))).toBe("true");
  // The token left the address before the router saw it.
  expect(page.url()).not.toContain("token");
});

test("the microphone check shows the input level of the default microphone", async ({ open }) => {
  const page = await open("/onboarding");
  await page.getByRole("button", { name: "Ready" }).click();
  await page.getByRole("button", { name: "Test Mic" }).click();
  await expect(page.getByText("Audio signal detected clearly")).toBeVisible();
  await page.getByRole("button", { name: "Stop Test" }).click();
  await expect(page.getByTestId("mic-level")).toHaveAttribute("data-level", "0");
});

test("creating an account: checks first, then profile, storage folder and the workspace", async ({ open, bridge }) => {
  bridge.on("storage_change_location", (args) => ({ root: (args.input as { newPath: string }).newPath }));
  const page = await open("/login", { storage: [{ name: "hasSeenOnboarding", value: "true" }] });
  await page.getByRole("button", { name: "Create Account" }).first().click();
  await page.getByLabel("Full Name").fill("Ada Lovelace");
  await page.getByLabel("Email Address").fill("ada@example.org");
  await page.getByLabel("Password", { exact: true }).fill("12345");
  await page.getByLabel("Confirm Password", { exact: true }).fill("12345");
  await page.locator("form").getByRole("button", { name: "Create Account" }).click();
  await expect(page.getByRole("alert")).toHaveText("Password must be at least 6 characters.");

  await page.getByLabel("Password", { exact: true }).fill("analytical");
  await page.getByLabel("Confirm Password", { exact: true }).fill("analytical");
  await page.locator("form").getByRole("button", { name: "Create Account" }).click();
  await expect(page.getByRole("heading", { name: "Pick Your Avatar" })).toBeVisible();
  await expect(page.getByPlaceholder("your_username…")).toHaveValue("Ada Lovelace");
  await page.getByRole("button", { name: "Select Avatar 5" }).click();
  await page.getByRole("button", { name: "Save Profile" }).click();

  await expect(page).toHaveURL(/\/setup-storage$/);
  await expect(page.getByTestId("default-path")).toHaveText("/home/ada/Documents/LUMORA");
  await page.getByRole("button", { name: "Confirm & Enter Workspace" }).click();
  await expect(page.getByRole("status").filter({ hasText: "Storage location configured successfully." })).toBeVisible();
  await expect(page).toHaveURL(/\/$/);
  expect(bridge.sent("storage_change_location")).toEqual([{ input: { newPath: "/home/ada/Documents/LUMORA" } }]);
  const flags = await page.evaluate(() => [
    localStorage.getItem("hasSetupStoragePath"),
    localStorage.getItem("needs_storage_setup"),
    JSON.parse(localStorage.getItem("lumora_auth_user") ?? "{}").photoURL,
  ]);
  expect(flags).toEqual(["true", null, "avatar:5"]);
  // No password is kept in the clear.
  const stored = await page.evaluate(() => JSON.stringify(localStorage));
  expect(stored).not.toContain("analytical");
});

test("a refused storage move says why in plain words and keeps the user on the setup page", async ({ open, bridge }) => {
  bridge.refuse("storage_change_location", "Internal error: the new storage location must be an absolute path");
  bridge.refuse("plugin:path|resolve_directory", "Command plugin:path|resolve_directory is not supported by this shell");
  bridge.refuse("plugin:dialog|open", "native dialogs need the desktop windows");
  const page = await open("/tasks", { storage: signedInStorage({ needs_storage_setup: "true" }) });
  await expect(page).toHaveURL(/\/setup-storage$/);
  // Without the documents folder, the program's current root is the default.
  await expect(page.getByTestId("default-path")).toHaveText("/home/ada/Documents/LUMORA");
  await page.getByRole("button", { name: "Browse..." }).click();
  await expect(page.getByRole("status").filter({ hasText: "Unable to open folder selector" })).toBeVisible();
  await page.getByRole("button", { name: "Use Default & Continue" }).click();
  await expect(
    page.getByRole("status").filter({ hasText: "Choose the full path of a folder (starting with /)" }),
  ).toBeVisible();
  await expect(page).toHaveURL(/\/setup-storage$/);
  expect(await page.evaluate(() => localStorage.getItem("needs_storage_setup"))).toBe("true");
});

test("a signed-in user who opens /login is sent on; sign-out returns to /login", async ({ open }) => {
  const page = await open("/login", { storage: signedInStorage() });
  await expect(page).toHaveURL(/\/$/);
  await page.getByRole("button", { name: /Ada/ }).hover();
  await page.getByRole("menuitem", { name: "Sign Out" }).click();
  await expect(page).toHaveURL(/\/login$/);
  expect(await page.evaluate(() => localStorage.getItem("lumora_auth_user"))).toBeNull();
});

test("Google sign-in through the system browser finishes on the program's event", async ({ open, bridge }) => {
  bridge.on("google_auth_url", "https://accounts.example/auth?state=s");
  bridge.on("plugin:opener|open_url", null);
  const page = await open("/login", { storage: [{ name: "hasSeenOnboarding", value: "true" }] });
  await page.getByRole("button", { name: "Sign in with Google" }).click();
  await expect(page.getByText("Waiting for browser sign-in...")).toBeVisible();
  // The address is opened once both results are listened to.
  await expect.poll(() => bridge.sent("plugin:opener|open_url")).toEqual([{ url: "https://accounts.example/auth?state=s" }]);
  expect(bridge.listening("oauth_id_token")).toBe(1);
  bridge.emit("oauth_id_token", JSON.stringify({ sub: "g-7", email: "grace@example.org", name: "Grace" }));
  await expect(page).toHaveURL(/\/setup-storage$/);
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem("lumora_auth_user")!).uid)).toBe("g-7");
  await expect.poll(() => bridge.listening("oauth_id_token") + bridge.listening("oauth_error")).toBe(0);
});

test("a Google error about the redirect address shows the setup hint", async ({ open, bridge }) => {
  bridge.on("google_auth_url", "https://accounts.example/auth");
  bridge.on("plugin:opener|open_url", null);
  const page = await open("/login", { storage: [{ name: "hasSeenOnboarding", value: "true" }] });
  await page.getByRole("button", { name: "Sign in with Google" }).click();
  await expect.poll(() => bridge.listening("oauth_error")).toBe(1);
  bridge.emit("oauth_error", "Error 400: Redirect_URI_Mismatch");
  await expect(page.getByText("Google Cloud Setup Required:")).toBeVisible();
  await expect(page.getByText("Add http://127.0.0.1:1422/auth/callback to Authorized redirect URIs")).toBeVisible();
});
