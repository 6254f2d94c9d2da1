import { apiKeyAuth, checks, kKeyPrefixes } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.google-drive";

export default {
  manifest: {
    id,
    name: "Google Drive",
    version: "1.0.0",
    description: "Import PDFs/Docs and export meeting transcripts directly to a Google Drive folder.",
    icon: "HardDrive",
    category: "Storage",
    permissions: ["drive.file"],
    author: "Lumora",
    setupGuide: {
      url: "https://console.cloud.google.com/apis/credentials",
      urlLabel: "Google Cloud Credentials",
      steps: [
        "Open the Google Cloud Console and select (or create) a project.",
        "Enable the Google Drive API under APIs & Services.",
        "Create an OAuth access token with the drive.file scope (for example in the OAuth Playground).",
        'Paste the access token below and click "Save & Connect".',
        "Back up transcripts and notes to Drive from the notes workspace.",
      ],
      whereToUse: 'Notes Editor ("Share & Export" > Backup to Google Drive)',
      note: "Requires drive.file scope so Lumora can only upload files it creates, preserving full account security.",
    },
  },
  auth: apiKeyAuth(id, checks.googleDrive, {
    fields: [
      { id: "token", label: "Google Drive Access Token", placeholder: `${kKeyPrefixes.googleAccessToken}a0AfH6SM...`, type: "password" },
    ],
  }),
} satisfies IntegrationPlugin;
