// The AI provider picked on the settings page is the one a chat answer streams from, at the
// address the user set up for it (build/fake-services stands in for Ollama and OpenAI). Tagged
// @keyring: the Ollama address and the OpenAI key go to the credential store.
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
