import { apiKeyAuth, checks } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.ollama";

export default {
  manifest: {
    id,
    name: "Ollama",
    version: "1.0.0",
    description: "Use local Ollama models (Llama 3, Mistral) for private, offline meeting summaries.",
    icon: "Cpu",
    category: "AI Providers",
    permissions: ["network:localhost"],
    author: "Lumora",
    setupGuide: {
      url: "https://ollama.com/download",
      urlLabel: "Download Ollama",
      steps: [
        "Install Ollama.",
        "Open a terminal.",
        'Pull a model: "ollama run llama3.1" (or another model).',
        "Leave Ollama running: it listens on http://localhost:11434.",
        'Enter that address below and click "Save & Connect".',
      ],
      whereToUse: "100% Private Offline AI Summaries, Decision Analysis & Live Intelligence",
      note: "Zero cost, completely offline. No API key needed and zero data ever leaves your computer.",
    },
  },
  auth: apiKeyAuth(id, checks.ollama, {
    fields: [{ id: "ollamaUrl", label: "Ollama Server URL", placeholder: "http://localhost:11434", type: "text" }],
  }),
} satisfies IntegrationPlugin;
