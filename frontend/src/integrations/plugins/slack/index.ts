import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.slack";

export default {
  manifest: {
    id,
    name: "Slack",
    version: "1.0.0",
    description: "Push meeting summaries and key decisions directly to your team's Slack channels.",
    icon: "Hash",
    category: "Communication",
    permissions: ["incoming-webhook"],
    author: "Lumora",
    setupGuide: {
      url: "https://api.slack.com/apps",
      urlLabel: "Slack Webhook Console",
      steps: [
        "Create a new Slack app (From scratch) or choose an existing one.",
        "Pick the workspace it belongs to.",
        'Open "Incoming Webhooks" and switch it on.',
        'Click "Add New Webhook to Workspace".',
        'Choose the channel and click "Allow".',
        "Copy the webhook address and paste it below.",
      ],
      whereToUse: 'Tasks Page ("Sync Tasks" button) & Notes Editor ("Share & Export" > Send to Slack)',
      note: "Webhooks are 100% private to your workspace. The token is encrypted locally with AES-GCM on this device.",
    },
  },
  auth: apiKeyAuth(id, checks.slack, {
    fields: [{ id: "webhookUrl", label: "Webhook URL", placeholder: `${kKeyPrefixes.slackWebhook}T000/B000/XXXX`, type: "password" }],
  }),
} satisfies IntegrationPlugin;
