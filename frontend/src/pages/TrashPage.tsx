import { PageFrame } from "./PageFrame";

export function TrashPage() {
  return <PageFrame title="Trash" subtitle="Deleted lectures, kept until you empty the trash." />;
}
