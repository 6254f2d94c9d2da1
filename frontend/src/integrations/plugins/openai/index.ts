import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.openai";

export default {
  manifest: {
    id,
    name: "OpenAI",
    version: "1.0.0",
    description: "Use OpenAI models (GPT-4o, GPT-3.5) for generating meeting summaries.",
    icon: "Bot",
    category: "AI Providers",
    permissions: ["network:api.openai.com"],
    author: "Lumora",
    setupGuide: {
      url: "https://platform.openai.com/api-keys",
      urlLabel: "OpenAI API Keys",
      steps: [
        "Open the API keys page of the OpenAI platform.",
        'Click "Create new secret key" and name it "Lumora Meeting Assistant".',
        "Check that your account has billing credits.",
        'Paste the key below and click "Save & Connect".',
        "Choose GPT-4o as your Primary Inference Engine under AI & Intelligence.",
      ],
      whereToUse: "AI Meeting Summaries, Live Copilot, Action Item Detection & Meeting Questions",
      note: `Keys start with "${kKeyPrefixes.openai}" (project keys with "sk-proj-"). Token is encrypted locally with AES-GCM.`,
    },
  },
  auth: apiKeyAuth(id, checks.openai),
} satisfies IntegrationPlugin;
