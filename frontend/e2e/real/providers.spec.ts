// The AI provider picked on the settings page is the one a chat answer streams from, at the
// address the user set up for it, and "Test Connection" asks the provider itself
// (build/fake-services stands in for Ollama and OpenAI). Tagged @keyring: the Ollama address
// and the OpenAI key go to the credential store.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/realProgram";

test.use({ fakeServices: true, seed: ["lectures=1", "folders=0", "tags=0"] });

// The streamed chat requests of a route that carry `question`.
async function streamedAsking(requests: Array<{ body: string }>, question: string) {
  return requests.filter((r) => {
    try {
      const body = JSON.parse(r.body) as { stream?: boolean };
      return body.stream === true && r.body.includes(question);
    } catch {
      return false;
    }
  }).length;
}

test.afterEach(async ({ program }) => {
  // The Secret Service outlives this file: leave it as the other @keyring tests expect it.
  for (const id of ["lumora.ollama", "lumora.openai"])
    await program.invoke("settings_remove_provider_token", { input: { provider_id: id } });
});

test("@keyring the engine picked on the settings page answers the chat", async ({ open, program }) => {
  const fake = program.fake!;
  const page = await open("/settings?tab=integrations", signedInStorage());
  const dialog = page.getByRole("dialog");
  // Ollama at an address of the user's own; OpenAI with a key.
  await page.getByTestId("integration-lumora.ollama").click();
  await dialog.getByPlaceholder("http://localhost:11434").fill(fake.url("ollama"));
  await dialog.getByRole("button", { name: "Save & Connect" }).click();
  await expect(dialog).toHaveCount(0);
  await page.getByTestId("integration-lumora.openai").click();
  await dialog.getByPlaceholder("Paste your secret key here...").fill("sk-proj-enginetest0000000000000abcd");
  await dialog.getByRole("button", { name: "Save & Connect" }).click();
  await expect(dialog).toHaveCount(0);

  for (const [engine, route, other] of [
    ["lumora.ollama", "ollama.chat", "openai.chat"],
    ["lumora.openai", "openai.chat", "ollama.chat"],
  ]) {
    await page.goto("/settings?tab=ai");
    await page.getByTestId(`engine-${engine}`).click();
    await expect.poll(async () => JSON.parse(await program.invoke("settings_get")).aiProvider).toBe(engine);
    const question = `What does ${engine} say?`;
    const conversation = JSON.parse(await program.invoke("create_conversation", { scope: "library" })) as { id: string };
    await program.invoke("send_message", { conversationId: conversation.id, content: question });
    expect(await streamedAsking(await fake.requests(route), question)).toBe(1);
    expect(await streamedAsking(await fake.requests(other), question)).toBe(0);
  }
});

test("@keyring Test Connection asks the provider: a refused key in its words, then a good one", async ({ open, program }) => {
  const fake = program.fake!;
  const good = "sk-proj-goodkey000000000000000abcd";
  const refused = "sk-proj-wrongkey00000000000000wxyz";
  await fake.script("openai.models", { object: "list", data: [{ id: "gpt-4o", object: "model" }] }, { times: 0, credential: good });
  await fake.script(
    "openai.models",
    { error: { message: "Incorrect API key provided: sk-pr***wxyz.", type: "invalid_request_error" } },
    { times: 0, status: 401 },
  );
  const toastWith = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });
  const page = await open("/settings?tab=integrations", signedInStorage());
  const dialog = page.getByRole("dialog");
  await page.getByTestId("integration-lumora.openai").click();
  await dialog.getByPlaceholder("Paste your secret key here...").fill(refused);
  await dialog.getByRole("button", { name: "Save & Connect" }).click();
  await expect(dialog).toHaveCount(0);

  // The stored key: refused, in the provider's words, without the key.
  await page.getByTestId("integration-lumora.openai").click();
  await dialog.getByRole("button", { name: "Test Connection" }).click();
  const alert = dialog.getByRole("alert");
  await expect(alert).toContainText('OpenAI did not accept this key. It said: "Incorrect API key provided: sk-pr***[redacted]."');
  await expect(toastWith(page, "OpenAI did not accept this key.")).toBeVisible();
  // A good key typed in the form is tried before it is saved.
  await dialog.getByPlaceholder("Paste your secret key here...").fill(good);
  await dialog.getByRole("button", { name: "Test Connection" }).click();
  await expect(toastWith(page, "Connection verified! OpenAI is ready.")).toBeVisible();
  await expect(dialog.getByText("Connection verified & ready to use!")).toBeVisible();
  await expect(alert).toHaveCount(0);

  const asked = await fake.requests("openai.models");
  expect(asked.map((r) => r.path)).toEqual(["/v1/models", "/v1/models"]);
  expect(await page.content()).not.toContain("wrongkey");
});
