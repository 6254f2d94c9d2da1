import { PageFrame } from "./PageFrame";

export function TasksPage() {
  return <PageFrame title="Action Items" subtitle="Tasks gathered from your meetings." />;
}
