import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.openrouter";

export default {
  manifest: {
    id,
    name: "OpenRouter",
    version: "1.0.0",
    description: "Use OpenRouter to access hundreds of open-source and proprietary models globally.",
    icon: "Network",
    category: "AI Providers",
    permissions: ["network:openrouter.ai"],
    author: "Lumora",
    setupGuide: {
      url: "https://openrouter.ai/keys",
      urlLabel: "OpenRouter API Keys",
      steps: [
        "Sign in to OpenRouter.",
        'Create a key named "Lumora Meeting Assistant".',
        "Add credits to your account.",
        'Paste the key below and click "Save & Connect".',
        "Hundreds of open-source and proprietary models are now reachable through this one key.",
      ],
      whereToUse: "AI Meeting Summaries, Global Multi-Model Access & Automatic Fallback",
      note: `Keys start with "${kKeyPrefixes.openrouter}". Encrypted locally with AES-GCM.`,
    },
  },
  auth: apiKeyAuth(id, checks.openrouter),
} satisfies IntegrationPlugin;
