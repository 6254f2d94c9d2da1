import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.grok";

export default {
  manifest: {
    id,
    name: "Grok (xAI)",
    version: "1.0.0",
    description: "Use xAI Grok models for generating fast and accurate meeting summaries.",
    icon: "BrainCircuit",
    category: "AI Providers",
    permissions: ["network:api.x.ai"],
    author: "Lumora",
    setupGuide: {
      url: "https://console.x.ai/",
      urlLabel: "xAI Console Keys",
      steps: [
        "Sign in to the xAI Console.",
        'Open "API Keys" and create a new key.',
        "Copy the key.",
        "Check that your team has a credit balance.",
        'Paste the key below, click "Save & Connect" and choose Grok as your engine.',
      ],
      whereToUse: "AI Meeting Summaries & Fast Intelligence (Grok-2 & Grok-2-mini)",
      note: `Keys start with "${kKeyPrefixes.grok}". Token is encrypted locally with AES-GCM.`,
    },
  },
  auth: apiKeyAuth(id, checks.grok),
} satisfies IntegrationPlugin;
