import { PageFrame } from "./PageFrame";

export function SettingsPage() {
  return <PageFrame title="Settings" subtitle="Your profile, AI providers, integrations and storage." />;
}
