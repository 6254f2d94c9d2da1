import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.gemini";

export default {
  manifest: {
    id,
    name: "Google Gemini",
    version: "1.0.0",
    description: "Use Google Gemini models for generating meeting summaries and extracting intelligence.",
    icon: "Sparkles",
    category: "AI Providers",
    permissions: ["network:generativelanguage.googleapis.com"],
    author: "Lumora",
    setupGuide: {
      url: "https://aistudio.google.com/app/apikey",
      urlLabel: "Google AI Studio",
      steps: [
        "Open Google AI Studio and sign in with your Google account.",
        'Click "Create API key" and pick (or create) a Google Cloud project.',
        "Copy the generated key.",
        'Paste it below and click "Save & Connect".',
        "Gemini now powers transcription, semantic search and AI summaries.",
      ],
      whereToUse: "Transcription Engine, Semantic Smart Search & AI Summaries (Gemini 1.5 Flash/Pro)",
      note: `Keys start with "${kKeyPrefixes.gemini}". The free tier is enough for everyday meetings.`,
    },
  },
  auth: apiKeyAuth(id, checks.gemini),
} satisfies IntegrationPlugin;
