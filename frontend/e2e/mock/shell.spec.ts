// The shell: routes, redirects, events, title bar, shortcuts, toasts, theme and the road.
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";

test("redirects: a lecture address opens the notes workspace; /integrations leaves no history entry", async ({ open }) => {
  const page = await open("/lectures/abc?tab=study", { storage: signedInStorage() });
  await expect(page).toHaveURL(/\/notes\?tab=study&noteId=abc$/);
  await page.goto("/terms");
  await page.getByRole("link", { name: "Meetings" }).click();
  await expect(page).toHaveURL(/\/lectures$/);
  await page.evaluate(() => window.history.pushState(null, "", "/integrations"));
  await page.evaluate(() => window.dispatchEvent(new PopStateEvent("popstate")));
  await expect(page).toHaveURL(/\/settings\?tab=integrations$/);
  await page.goBack();
  await expect(page).toHaveURL(/\/lectures$/);
  await page.goto("/no/such/page");
  await expect(page.getByText("Page Not Found")).toBeVisible();
});

test("navigate_route moves the page; an empty payload does nothing", async ({ open, bridge }) => {
  const page = await open("/", { storage: signedInStorage() });
  await expect.poll(() => bridge.listening("navigate_route")).toBe(1);
  bridge.emit("navigate_route", "");
  bridge.emit("navigate_route", "/tasks");
  await expect(page).toHaveURL(/\/tasks$/);
  await expect(page.getByRole("heading", { name: "Action Items" })).toBeVisible();
});

test("the title bar falls back to the program's window commands in the right order", async ({ open, bridge }) => {
  bridge.refuse("plugin:window|minimize", "Command plugin:window|minimize is not supported by this shell");
  bridge.refuse("window_close", "Internal error: x");
  const page = await open("/", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Minimize" }).click();
  await page.getByRole("button", { name: "Maximize" }).click();
  await expect(page.getByRole("button", { name: "Restore" })).toBeVisible();
  await page.getByRole("button", { name: "Close", exact: true }).click();
  await expect
    .poll(() => bridge.commands().filter((c) => /window/.test(c) && !c.endsWith("is_maximized")))
    .toEqual(["plugin:window|minimize", "window_minimize", "plugin:window|maximize", "window_close", "plugin:window|close"]);
});

test("shortcuts: Ctrl+2 to the library, Ctrl+N to notes, Ctrl+Shift+N nowhere", async ({ open }) => {
  const page = await open("/", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Welcome to Lumora" })).toBeVisible();
  await page.keyboard.press("Control+2");
  await expect(page).toHaveURL(/\/lectures$/);
  await page.keyboard.press("Control+Shift+N");
  await expect(page).toHaveURL(/\/lectures$/);
  await page.keyboard.press("Control+n");
  await expect(page).toHaveURL(/\/notes$/);
});

test("refresh_lectures and window focus reload the lecture list", async ({ open, bridge }) => {
  const page = await open("/", { storage: signedInStorage() });
  await expect.poll(() => bridge.listening("refresh_lectures")).toBe(1);
  const before = bridge.sent("lectures_list").length;
  bridge.emit("refresh_lectures", null);
  await expect.poll(() => bridge.sent("lectures_list").length).toBe(before + 1);
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => bridge.sent("lectures_list").length).toBe(before + 2);
  expect(bridge.sent("lectures_list").at(-1)).toEqual({});
});

test("after the program drops the socket the page reconnects and listens again", async ({ open, bridge }) => {
  const page = await open("/", { storage: signedInStorage() });
  await expect.poll(() => bridge.listening("navigate_route")).toBe(1);
  await bridge.drop();
  await expect.poll(() => bridge.listening("navigate_route")).toBe(1);
  bridge.emit("navigate_route", "/terms");
  await expect(page.getByRole("heading", { name: "Terms & Policies" })).toBeVisible();
});

test("a refused token asks the user to open the printed address again", async ({ open, bridge }) => {
  bridge.sessionStatus = 401;
  const page = await open("/", { storage: signedInStorage() });
  await expect(page.getByRole("alert").filter({ hasText: "Open the address that Lumora printed again." })).toBeVisible();
  expect(bridge.sockets).toHaveLength(0);
});

test("the saved theme and accent apply at start; the user menu switches and saves the theme", async ({ open, bridge }) => {
  bridge.settings = { ...bridge.settings, accentColor: "purple" };
  const page = await open("/", { storage: signedInStorage() });
  const root = page.locator("html");
  await expect(root).toHaveClass("dark");
  await expect.poll(() => root.evaluate((el) => el.style.getPropertyValue("--accent-glow"))).toBe("#8B5CF640");
  await page.getByRole("button", { name: /Ada/ }).hover();
  await page.getByRole("menuitem", { name: "Light Mode" }).click();
  await expect(root).toHaveClass("light");
  await expect.poll(() => bridge.sent("settings_update")).toEqual([{ input: { theme: "light" } }]);
  // The light palette has no noise texture.
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundImage)).toBe("none");
});

test("the two lime colours: the utility is #A6FF00, the token #BAFF29", async ({ open }) => {
  const page = await open("/terms", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Terms & Policies" })).toBeVisible();
  const colours = await page.evaluate(() => {
    const probe = document.createElement("div");
    probe.className = "bg-lime text-black";
    document.body.appendChild(probe);
    const style = getComputedStyle(probe);
    const token = getComputedStyle(document.documentElement).getPropertyValue("--color-lime").trim();
    return [style.backgroundColor, style.color, token];
  });
  expect(colours).toEqual(["rgb(166, 255, 0)", "rgb(0, 0, 0)", "#baff29"]);
});

test("a toast shows the page's text and is gone after three seconds", async ({ open, bridge }) => {
  bridge.refuse("plugin:dialog|open", "native dialogs need the desktop windows");
  const page = await open("/setup-storage", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Browse..." }).click();
  const toast = page.getByRole("status").filter({ hasText: "Unable to open folder selector" });
  await expect(toast).toBeVisible();
  const shown = Date.now();
  await expect(toast).toBeHidden({ timeout: 6000 });
  expect(Date.now() - shown).toBeGreaterThan(2000);
});

test("the co-pilot window has no title bar and survives its refused shell commands", async ({ open, bridge }) => {
  const page = await open("/copilot", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Ambient Co-Pilot" })).toBeVisible();
  await expect(page.getByTestId("title-bar")).toHaveCount(0);
  await expect.poll(() => bridge.invokes.some((i) => i.cmd === "plugin:event|listen")).toBe(true);
  await expect(page.getByText("Something went wrong.")).toHaveCount(0);
});
