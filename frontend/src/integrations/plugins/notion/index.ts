import { apiKeyAuth, checks, kKeyPrefixes, notionCredential } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.notion";

export default {
  manifest: {
    id,
    name: "Notion",
    version: "1.0.0",
    description: "Export meeting notes, summaries, and action items directly to your Notion workspace.",
    icon: "BookOpen",
    category: "Notes",
    permissions: ["network:api.notion.com"],
    author: "Lumora",
    setupGuide: {
      url: "https://www.notion.so/my-integrations",
      urlLabel: "Notion Integrations Portal",
      steps: [
        'Create a new internal integration named "Lumora" and copy its Internal Integration Secret.',
        "Open the Notion page where meeting notes should land.",
        'Open the page\'s "•••" menu → Connections and connect "Lumora" to that page (without it Notion answers 404).',
        "Copy the page ID: the 32 hexadecimal characters at the end of the page address.",
        "Paste the secret and the page ID below.",
        'Click "Save & Connect".',
      ],
      whereToUse: 'Tasks Page ("Sync Tasks" button) & Notes Editor ("Share & Export" > Send to Notion)',
      note: 'Tip: If Notion ever reports "Object not found", re-check Step 4 to make sure the "Lumora" integration connection is granted to that exact page.',
    },
  },
  auth: apiKeyAuth(id, checks.notion, {
    fields: [
      { id: "token", label: "Internal Integration Secret", placeholder: `${kKeyPrefixes.notion}...`, type: "password" },
      { id: "pageId", label: "Target Notion Page ID", placeholder: "1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d", type: "text" },
    ],
    connected: (stored) => notionCredential(stored) !== null,
    shownPart: (stored) => notionCredential(stored)?.token ?? null,
  }),
} satisfies IntegrationPlugin;
