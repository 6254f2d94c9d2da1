// The frame of a page: its heading, its purpose and what the page puts under them.
import type { ReactNode } from "react";

export function PageFrame({ title, subtitle, children }: { title: string; subtitle?: string; children?: ReactNode }) {
  return (
    <div className="page-enter mx-auto flex max-w-5xl flex-col gap-2 p-10">
      <h1 className="text-3xl font-bold">{title}</h1>
      {subtitle && <p className="text-[var(--text-muted)]">{subtitle}</p>}
      {children}
    </div>
  );
}
