// The integrations hub against a scripted bridge with a token store of its own.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });

// The program's token commands over a map; `failing` makes the credential store refuse.
function tokenStore(bridge: MockBridge, initial: Record<string, string> = {}, failing = false) {
  const tokens = new Map(Object.entries(initial));
  const id = (args: Record<string, unknown>) => (args.input as { provider_id: string }).provider_id;
  bridge.on("settings_get_provider_token", (args) => tokens.get(id(args)) ?? null);
  bridge.on("settings_set_provider_token", (args) => {
    if (failing) throw "Keyring error: Couldn't access platform secure storage: no session bus";
    tokens.set(id(args), (args.input as { token: string }).token);
    return true;
  });
  bridge.on("settings_remove_provider_token", (args) => {
    tokens.delete(id(args));
    return true;
  });
  return tokens;
}

const card = (page: Page, id: string) => page.getByTestId(`integration-${id}`);
const dialog = (page: Page) => page.getByRole("dialog");

test("counts, search and chips", async ({ open, bridge }) => {
  tokenStore(bridge, { "lumora.openai": "sk-stored-key-1234" });
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  const counts = ["all", "connected", "ai", "tools"].map((c) => page.getByTestId(`count-${c}`));
  await expect(counts[1]).toHaveText("2");
  await expect(counts[0]).toHaveText("13");
  await expect(counts[2]).toHaveText("7");
  await expect(counts[3]).toHaveText("6");
  await expect(page.locator("[data-testid^=integration-]")).toHaveCount(13);

  const chips = page.getByRole("group", { name: "Filter integrations" });
  await chips.getByRole("button", { name: /^Connected/ }).click();
  await expect(page.locator("[data-testid^=integration-]")).toHaveCount(2);
  await expect(card(page, "lumora.gmail").getByText("Built-in")).toBeVisible();
  await expect(card(page, "lumora.openai").getByText("Connected")).toBeVisible();

  await chips.getByRole("button", { name: /^All Integrations/ }).click();
  await page.getByPlaceholder("Search integrations...").fill("localfolder");
  await expect(page.locator("[data-testid^=integration-]")).toHaveCount(1);
  await expect(card(page, "lumora.localfolder")).toContainText("Local Markdown Vault");

  await chips.getByRole("button", { name: /^AI Inference/ }).click();
  await expect(page.getByText("No integrations found")).toBeVisible();
  await page.getByRole("button", { name: "Clear Filters" }).click();
  await expect(page.getByPlaceholder("Search integrations...")).toHaveValue("");
  await expect(chips.getByRole("button", { name: /^All Integrations/ })).toHaveAttribute("aria-pressed", "true");
  await expect(page.locator("[data-testid^=integration-]")).toHaveCount(13);
  // The active engine is marked: a stored bare "gemini" is the Gemini plug-in.
  await expect(card(page, "lumora.gemini").getByText("Active Engine")).toBeVisible();
});

test("API key: a refused key, save, close after 1,200 ms, test, set as active, disconnect", async ({ open, bridge }) => {
  const tokens = tokenStore(bridge);
  const page = await open("/settings?tab=integrations", {
    storage: signedInStorage(),
    beforeLoad: (p) => p.clock.install(),
  });
  await card(page, "lumora.openai").click();
  await expect(dialog(page).getByText("Setup Needed")).toBeVisible();
  const save = dialog(page).getByRole("button", { name: "Save & Connect" });
  await expect(save).toBeDisabled();
  const field = dialog(page).getByPlaceholder("Paste your secret key here...");
  await field.fill("pk-not-an-openai-key-at-all");
  await save.click();
  const refusal = 'Invalid OpenAI API Key format. Must start with "sk-".';
  await expect(dialog(page).getByRole("alert")).toContainText(refusal);
  await expect(toast(page, refusal)).toBeVisible();
  expect(tokens.size).toBe(0);

  // The eye shows what was typed, nothing else.
  await expect(field).toHaveAttribute("type", "password");
  await dialog(page).getByRole("button", { name: "Show" }).click();
  await expect(field).toHaveAttribute("type", "text");

  const key = "sk-proj-abcdefghijklmnop1234WXYZ";
  await field.fill(`  ${key}  `);
  // From here the page's time moves only when the test says so.
  await page.clock.pauseAt(Date.now() + 1000);
  await save.click();
  await expect(toast(page, "OpenAI connected successfully!")).toBeVisible();
  await expect(dialog(page).getByText("Saved in the system keyring.")).toBeVisible();
  expect(tokens.get("lumora.openai")).toBe(key);
  await page.clock.runFor(1100);
  await expect(dialog(page)).toBeVisible();
  await page.clock.runFor(200);
  await expect(dialog(page)).toHaveCount(0);
  await expect(card(page, "lumora.openai").getByText("Connected")).toBeVisible();
  await expect(card(page, "lumora.openai").getByTestId("credential-hint")).toHaveText("Saved •••• WXYZ");

  await card(page, "lumora.openai").click();
  await expect(dialog(page).getByText("Use this model for meeting summaries")).toBeVisible();
  await expect(dialog(page).getByPlaceholder("Paste your secret key here...")).toHaveValue("");
  // The program asks the provider about the stored key (none is sent from the page).
  bridge.on("settings_test_provider_token", { ok: true, problem: "", message: "OpenAI accepted the key." });
  await dialog(page).getByRole("button", { name: "Test Connection" }).click();
  await expect(toast(page, "Connection verified! OpenAI is ready.")).toBeVisible();
  await expect(dialog(page).getByText("Connection verified & ready to use!")).toBeVisible();
  expect(bridge.sent("settings_test_provider_token")).toEqual([{ input: { provider_id: "lumora.openai" } }]);

  await dialog(page).getByRole("button", { name: "Set as Active" }).click();
  await expect(toast(page, "OpenAI set as primary AI inference engine!")).toBeVisible();
  expect(bridge.sent("settings_update").at(-1)).toEqual({ input: { aiProvider: "lumora.openai" } });
  await expect(dialog(page).getByText("Primary AI Engine for Summaries")).toBeVisible();

  // Untouched fields of a connected plug-in: the check answers with its message.
  await dialog(page).getByRole("button", { name: "Update Credentials" }).click();
  await expect(dialog(page).getByRole("alert")).toContainText("API token is required");

  await dialog(page).getByRole("button", { name: "Disconnect" }).click();
  await expect(toast(page, "OpenAI disconnected.")).toBeVisible();
  await expect(dialog(page).getByText("Setup Needed")).toBeVisible();
  expect(tokens.has("lumora.openai")).toBe(false);

  // No stored credential: the test fails at once.
  await dialog(page).getByRole("button", { name: "Close" }).click();
  await card(page, "lumora.slack").click();
  await expect(dialog(page).getByRole("button", { name: "Test Connection" })).toHaveCount(0);
});

test("Test Connection shows the provider's answer: the typed key or the stored one", async ({ open, bridge }) => {
  tokenStore(bridge, { "lumora.anthropic": "sk-ant-api03-stored-key-0000" });
  const answers: unknown[] = [
    { ok: false, problem: "rejected", message: 'Anthropic Claude did not accept this key. It said: "invalid x-api-key"' },
    { ok: false, problem: "unreachable", message: "Could not reach Anthropic Claude. Check your internet connection and try again." },
    { ok: true, problem: "", message: "Anthropic Claude accepted the key." },
  ];
  bridge.on("settings_test_provider_token", () => {
    const next = answers.shift();
    if (next === undefined) throw "Internal error: the program went away";
    return next;
  });
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  await card(page, "lumora.anthropic").click();
  const testButton = dialog(page).getByRole("button", { name: "Test Connection" });
  const alert = dialog(page).getByRole("alert");

  // A key typed but not saved is the one tried.
  const field = dialog(page).getByLabel("Anthropic API Key");
  await field.fill("sk-ant-typed-but-wrong");
  await testButton.click();
  await expect(alert).toContainText('Anthropic Claude did not accept this key. It said: "invalid x-api-key"');
  await expect(toast(page, "did not accept this key")).toBeVisible();
  await field.fill("");
  for (const text of [
    "Could not reach Anthropic Claude. Check your internet connection and try again.",
    null,
    "Internal error: the program went away",
  ]) {
    await testButton.click();
    if (text === null) {
      await expect(toast(page, "Connection verified! Anthropic Claude is ready.")).toBeVisible();
      await expect(dialog(page).getByText("Connection verified & ready to use!")).toBeVisible();
      await expect(alert).toHaveCount(0);
    } else {
      await expect(alert).toContainText(text);
      await expect(dialog(page).getByText("Connection verified & ready to use!")).toHaveCount(0);
    }
  }
  expect(bridge.sent("settings_test_provider_token")).toEqual([
    { input: { provider_id: "lumora.anthropic", token: "sk-ant-typed-but-wrong" } },
    ...Array(3).fill({ input: { provider_id: "lumora.anthropic" } }),
  ]);
});

test("a stored credential never reaches the page beyond its last four characters", async ({ open, bridge }) => {
  const secret = "ntn_SECRETpart0123456789abcdefQRST";
  tokenStore(bridge, {
    "lumora.notion": JSON.stringify({ token: secret, pageId: "99887766554433221100ffeeddccbbaa" }),
    "lumora.anthropic": "sk-ant-api03-HIDDENHIDDEN-9876",
  });
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  await expect(card(page, "lumora.notion").getByTestId("credential-hint")).toHaveText("Saved •••• QRST");
  await card(page, "lumora.notion").click();
  await expect(dialog(page).getByText("Connected")).toBeVisible();
  await expect(dialog(page).getByTestId("credential-hint")).toHaveText("Saved •••• QRST");
  for (const input of await dialog(page).locator("input").all()) await expect(input).toHaveValue("");
  await dialog(page).getByRole("button", { name: "Test Connection" }).click();
  await expect(toast(page, "Notion: a key is stored. The provider has not been contacted to check it.")).toBeVisible();
  expect(bridge.sent("settings_test_provider_token")).toEqual([]);
  const html = await page.content();
  for (const text of ["SECRETpart", "998877665544", "HIDDENHIDDEN"]) expect(html).not.toContain(text);
  const attributes = await page.evaluate(() =>
    [...document.querySelectorAll("*")].flatMap((el) => [...el.attributes].map((a) => a.value)).join(" "),
  );
  expect(attributes).not.toContain("SECRET");
});

test("without a credential store, saving reports the store's failure", async ({ open, bridge }) => {
  tokenStore(bridge, {}, true);
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  await card(page, "lumora.gemini").click();
  await dialog(page).getByPlaceholder("Paste your secret key here...").fill("AIzaSyExampleKey123");
  await dialog(page).getByRole("button", { name: "Save & Connect" }).click();
  await expect(dialog(page).getByRole("alert")).toContainText("Failed to securely save token for lumora.gemini");
  await expect(toast(page, "Failed to securely save token for lumora.gemini")).toBeVisible();
});

test("built-in e-mail and the calendar's connect dialog", async ({ open, bridge }) => {
  tokenStore(bridge);
  bridge.on("fetch_ical_feed", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Lecture 1\nDTSTART:20260725T090000Z\nEND:VEVENT\nEND:VCALENDAR");
  const page = await open("/settings?tab=integrations", { storage: signedInStorage() });
  await card(page, "lumora.gmail").click();
  await expect(dialog(page).getByText("Ready to Use Out of the Box")).toBeVisible();
  await dialog(page).getByRole("button", { name: "Close" }).click();

  // Closing the calendar dialog without a connection cancels.
  await card(page, "lumora.google-calendar").click();
  await page.getByRole("button", { name: "Open Calendar Connect Modal" }).click();
  const sync = page.getByRole("dialog", { name: "Google Calendar Integration" });
  await expect(sync).toBeVisible();
  await sync.getByRole("button", { name: "Close" }).click();
  await expect(page.getByRole("dialog").getByRole("alert")).toContainText("Calendar connection cancelled");

  await page.getByRole("button", { name: "Open Calendar Connect Modal" }).click();
  await sync.getByRole("button", { name: "Or sync directly with Secret Address URL (Zero-OAuth)" }).click();
  await sync.getByPlaceholder(/calendar\.google\.com/).fill(" https://calendar.google.com/calendar/ical/x/private-abc/basic.ics ");
  await sync.getByRole("button", { name: "Sync with Secret Address" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(card(page, "lumora.google-calendar").getByText("Connected")).toBeVisible();
  expect(bridge.sent("fetch_ical_feed")).toEqual([{ url: "https://calendar.google.com/calendar/ical/x/private-abc/basic.ics" }]);
  expect(bridge.sent("settings_set_provider_token").map((a) => (a.input as { provider_id: string }).provider_id)).toEqual([
    "lumora.google-calendar.ical",
  ]);

  await card(page, "lumora.google-calendar").click();
  await page.getByRole("button", { name: "Disconnect Calendar" }).click();
  await expect(toast(page, "Google Calendar disconnected.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Open Calendar Connect Modal" })).toBeVisible();
});
