// The feedback dialog against a scripted program and a routed webhook.
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

const kWebhook = "https://discord.com/api/webhooks/123/secret-token";

test("a 204 from the webhook: toast, then the dialog closes 1,500 ms later with the form reset", async ({ open, bridge }) => {
  bridge.on("settings_get_provider_token", (args) => ((args.input as { provider_id: string }).provider_id === "lumora.feedback.webhook" ? kWebhook : null));
  const bodies: unknown[] = [];
  const page = await open("/", {
    storage: signedInStorage(),
    beforeLoad: async (p) => {
      await p.clock.install();
      await p.route("https://discord.com/**", async (route) => {
        bodies.push(route.request().postDataJSON());
        await route.fulfill({ status: 204, headers: { "Access-Control-Allow-Origin": "*" } });
      });
    },
  });
  await page.getByRole("button", { name: "Give Feedback" }).click();
  const dialog = page.getByRole("dialog", { name: "Send Feedback" });
  await expect(dialog.getByRole("textbox", { name: "Contact Email" })).toHaveValue("ada@example.org");
  await expect(dialog.getByText("Your account email")).toBeVisible();
  await dialog.getByRole("button", { name: "Bug Report" }).click();
  await expect(dialog.getByRole("textbox", { name: "Message" })).toHaveAttribute("placeholder", "What happened, and what did you expect instead?");
  await expect(dialog.getByRole("button", { name: "Send Feedback" })).toBeDisabled();
  await dialog.getByRole("textbox", { name: "Message" }).fill("Export hangs");
  await screen(page, "mock-feedback-dialog");
  // From here on, time moves only when the test says.
  await page.clock.pauseAt(Date.now() + 60_000);
  await dialog.getByRole("button", { name: "Send Feedback" }).click();
  await expect(page.getByText("Feedback sent! Thank you for helping us polish Lumora 🎉")).toBeVisible();
  await expect(dialog.getByText("Feedback Sent!")).toBeVisible();
  expect(bodies).toHaveLength(1);
  const embed = (bodies[0] as { embeds: Array<{ title: string; fields: unknown[] }> }).embeds[0];
  expect(embed.title).toBe("[BUG] Export hangs");
  expect(embed.fields).toHaveLength(7);
  await page.clock.runFor(1_499);
  await expect(dialog).toBeVisible();
  await page.clock.runFor(1);
  await expect(dialog).toBeHidden();
  await page.getByRole("button", { name: "Give Feedback" }).click();
  await expect(dialog.getByRole("textbox", { name: "Message" })).toHaveValue("");
  await expect(dialog.getByRole("button", { name: "Feature" })).toHaveAttribute("aria-pressed", "true");
});

test("a 500: the failure text and the GitHub button through the opener; diagnostics off leaves three fields", async ({ open, bridge }) => {
  bridge.on("settings_get_provider_token", kWebhook).on("plugin:opener|open_url", null);
  const bodies: Array<{ embeds: Array<{ fields: unknown[] }> }> = [];
  const page = await open("/", {
    storage: signedInStorage(),
    beforeLoad: async (p) => {
      await p.addInitScript(() => {
        (window as unknown as { __LUMORA_CONFIG__: unknown }).__LUMORA_CONFIG__ = { issueTrackerUrl: "https://issues.example/lumora" };
      });
      await p.route("https://discord.com/**", async (route) => {
        bodies.push(route.request().postDataJSON());
        await route.fulfill({ status: 500, headers: { "Access-Control-Allow-Origin": "*" } });
      });
    },
  });
  await page.getByRole("button", { name: "Give Feedback" }).click();
  const dialog = page.getByRole("dialog", { name: "Send Feedback" });
  await dialog.getByRole("textbox", { name: "Message" }).fill("Love the new tree\nsecond line");
  await dialog.getByRole("checkbox").uncheck();
  await dialog.getByRole("button", { name: "Send Feedback" }).click();
  await expect(dialog.getByRole("alert")).toHaveText(/Could not send feedback directly\. You can also open an issue on GitHub below\./);
  expect(bodies[0].embeds[0].fields).toHaveLength(3);
  await dialog.getByRole("button", { name: "GitHub Issue" }).click();
  await expect.poll(() => bridge.sent("plugin:opener|open_url").length).toBe(1);
  const url = new URL(String(bridge.sent("plugin:opener|open_url")[0].url));
  expect(url.origin + url.pathname).toBe("https://issues.example/lumora/issues/new");
  expect(url.searchParams.get("title")).toBe("[Feature] Love the new tree");
  expect(url.searchParams.get("body")).not.toContain("Environment & Diagnostics");
});

test("without a webhook nothing is posted and the failure text shows", async ({ open, bridge }) => {
  bridge.on("settings_get_provider_token", null);
  let posted = 0;
  const page = await open("/", {
    storage: signedInStorage(),
    beforeLoad: async (p) => {
      await p.route("https://discord.com/**", async (route) => {
        posted++;
        await route.abort();
      });
    },
  });
  await page.getByRole("button", { name: "Give Feedback" }).click();
  const dialog = page.getByRole("dialog", { name: "Send Feedback" });
  await dialog.getByRole("textbox", { name: "Message" }).fill("hello");
  await dialog.getByRole("button", { name: "Send Feedback" }).click();
  await expect(dialog.getByRole("alert")).toContainText("Could not send feedback directly.");
  expect(posted).toBe(0);
});

test("the settings' feedback tab saves a webhook into the credential store, never showing it", async ({ open, bridge }) => {
  let stored: string | null = null;
  bridge.on("settings_get_provider_token", () => stored);
  bridge.on("settings_set_provider_token", (args) => {
    stored = (args.input as { token: string }).token;
    return true;
  });
  const page = await open("/settings?tab=feedback", { storage: signedInStorage() });
  await expect(page.getByText("No webhook configured")).toBeVisible();
  await page.getByRole("button", { name: "Set webhook" }).click();
  const field = page.getByLabel("Feedback webhook address");
  await field.fill("http://discord.com/api/webhooks/1/plain");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await expect(page.getByText("Could not save the webhook: The webhook address is not a valid https address.")).toBeVisible();
  expect(bridge.sent("settings_set_provider_token")).toEqual([]);
  await field.fill(kWebhook);
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await expect(page.getByText("Webhook Connected & Active")).toBeVisible();
  expect(bridge.sent("settings_set_provider_token")).toEqual([{ input: { provider_id: "lumora.feedback.webhook", token: kWebhook } }]);
  expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain("secret-token");
});
