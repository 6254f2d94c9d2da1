import { PageFrame } from "./PageFrame";

export function NotesWorkspacePage() {
  return <PageFrame title="Notes" subtitle="Notes and meetings of your workspace." />;
}
