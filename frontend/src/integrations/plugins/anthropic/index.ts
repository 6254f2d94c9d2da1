import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.anthropic";

export default {
  manifest: {
    id,
    name: "Anthropic Claude",
    version: "1.0.0",
    description: "Use Anthropic Claude 3 models for generating highly accurate meeting summaries.",
    icon: "Brain",
    category: "AI Providers",
    permissions: ["network:api.anthropic.com"],
    author: "Lumora",
    setupGuide: {
      url: "https://console.anthropic.com/settings/keys",
      urlLabel: "Anthropic Console Keys",
      steps: [
        "Open the Anthropic Console and go to Settings → API Keys.",
        'Click "Create Key" and name it "Lumora Meeting Assistant".',
        "Check that your workspace has a credit balance under Billing.",
        'Copy the key, paste it below and click "Save & Connect".',
        "Choose Anthropic Claude as your Primary Inference Engine under AI & Intelligence.",
      ],
      whereToUse: "AI Meeting Summaries, Complex Decision Analysis & Meeting Synthesis",
      note: `Keys start with "${kKeyPrefixes.anthropic}". Claude 3.5 Sonnet is supported.`,
    },
  },
  auth: apiKeyAuth(id, checks.anthropic, {
    fields: [{ id: "apiKey", label: "Anthropic API Key", placeholder: `${kKeyPrefixes.anthropic}api03-...`, type: "password" }],
  }),
} satisfies IntegrationPlugin;
