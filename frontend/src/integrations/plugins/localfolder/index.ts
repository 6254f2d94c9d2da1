import { apiKeyAuth, checks } from "../../credentials";
import type { IntegrationPlugin } from "../../types";

const id = "lumora.localfolder";

export default {
  manifest: {
    id,
    name: "Local Folder Export",
    version: "1.0.0",
    description: "Save meeting notes as Markdown files to an Obsidian vault or local folder on your computer.",
    icon: "HardDrive",
    category: "Storage",
    permissions: ["filesystem:write"],
    author: "Lumora",
    setupGuide: {
      steps: [
        "Choose the folder where your Markdown notes should go.",
        "In your file manager (or Obsidian), copy the full path of the vault folder.",
        "Enter that path below.",
        "Windows example: C:\\Users\\Name\\Documents\\Obsidian\\Meetings",
        "macOS or Linux example: /Users/name/Documents/Obsidian/Meetings or /home/name/Notes",
        'Click "Save & Connect".',
      ],
      whereToUse: 'Notes Editor ("Share & Export" > Export Markdown File) & Automatic Post-Meeting Sync',
      note: "Compatible with Obsidian, Logseq, VS Code, Notion, or any folder on your hard drive.",
    },
  },
  auth: apiKeyAuth(id, checks.localfolder, {
    fields: [
      {
        id: "folderPath",
        label: "Obsidian Vault or Notes Directory Path",
        placeholder: "e.g. C:\\Users\\Name\\Documents\\Notes",
        type: "text",
      },
    ],
  }),
} satisfies IntegrationPlugin;
