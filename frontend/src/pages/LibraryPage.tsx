import { PageFrame } from "./PageFrame";

export function LibraryPage() {
  return <PageFrame title="Library" subtitle="Your recorded lectures and meetings." />;
}
