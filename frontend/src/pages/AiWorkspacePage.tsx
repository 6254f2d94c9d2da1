import { PageFrame } from "./PageFrame";

export function AiWorkspacePage() {
  return <PageFrame title="AI Workspace" subtitle="Conversations over any part of your library." />;
}
