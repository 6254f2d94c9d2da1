import type { IntegrationPlugin } from "../../types";

export default {
  manifest: {
    id: "lumora.gmail",
    name: "Gmail & Email",
    version: "1.0.0",
    description: "Email meeting summaries, action items, and notes via your default email client or Gmail.",
    icon: "Mail",
    category: "Communication",
    permissions: ["mailto"],
    author: "Lumora",
    setupGuide: {
      steps: [
        "No setup is needed.",
        "A default mail program (or Gmail in your browser) must be configured on this computer.",
        'In the notes workspace, open "Share & Export" and choose "Share via Email".',
        "A prepared draft opens in your mail program, ready to review and send.",
      ],
      whereToUse: 'Notes Editor ("Share & Export" > Share via Email)',
      note: "100% private. Never asks for your email password or OAuth tokens. Drafts open locally in your email client.",
    },
  },
  auth: {
    type: "none",
    authenticate: async () => {},
    disconnect: async () => {},
    isConnected: async () => true,
  },
} satisfies IntegrationPlugin;
