import { apiKeyAuth, checks } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.lmstudio";

export default {
  manifest: {
    id,
    name: "LM Studio",
    version: "1.0.0",
    description: "Use local LM Studio models for private, offline meeting summaries.",
    icon: "HardDrive",
    category: "AI Providers",
    permissions: ["network:localhost"],
    author: "Lumora",
    setupGuide: {
      url: "https://lmstudio.ai/download",
      urlLabel: "Download LM Studio",
      steps: [
        "Install LM Studio.",
        "Download a model from its Discover tab.",
        "Open the Local Server tab.",
        'Click "Start Server".',
        'Paste the server address (by default http://localhost:1234/v1) below and click "Save & Connect".',
      ],
      whereToUse: "Private Offline AI Summaries with GPU acceleration (100% Local)",
      note: "Zero cost, 100% private. Works completely offline without an internet connection.",
    },
  },
  auth: apiKeyAuth(id, checks.lmstudio, {
    fields: [{ id: "serverUrl", label: "LM Studio Server URL", placeholder: "http://localhost:1234/v1", type: "text" }],
  }),
} satisfies IntegrationPlugin;
