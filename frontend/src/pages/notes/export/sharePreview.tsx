// The share dialog's previews: the converter's structure drawn as elements, so the texts of a
// note stay text.
import { Fragment, type ReactNode } from "react";
import { inlinePieces, markdownBlocks } from "./shareDocument";

export function Tab({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-3">
      <span className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{label}</span>
      {children}
    </div>
  );
}

function Inline({ text }: { text: string }) {
  return (
    <>
      {inlinePieces(text).map((p, i) =>
        p.kind === "bold" ? (
          <strong key={i}>{p.text}</strong>
        ) : p.kind === "em" ? (
          <em key={i} className="text-muted-foreground">
            {p.text}
          </em>
        ) : p.kind === "code" ? (
          <code key={i} className="rounded bg-surface-hover px-1 font-mono">
            {p.text}
          </code>
        ) : (
          <Fragment key={i}>{p.text}</Fragment>
        ),
      )}
    </>
  );
}

// The converter's structure as elements: the texts stay text, so markup in a note shows as
// written.
export function RenderedMarkdown({ markdown }: { markdown: string }) {
  return (
    <div className="text-sm leading-relaxed" data-testid="rendered-markdown">
      {markdownBlocks(markdown).map((b, i) => {
        switch (b.kind) {
          case "h1":
            return (
              <h1 key={i} className="mb-2 text-2xl font-bold">
                <Inline text={b.text} />
              </h1>
            );
          case "h2":
            return (
              <h2 key={i} className="mt-4 mb-2 border-b border-border pb-1 text-lg font-semibold">
                <Inline text={b.text} />
              </h2>
            );
          case "hr":
            return <hr key={i} className="my-4 border-border" />;
          case "spacer":
            return <div key={i} className="h-2" />;
          case "p":
            return (
              <p key={i} className="my-1">
                <Inline text={b.text} />
              </p>
            );
          case "list":
            return (
              <ul key={i} className={b.checks ? "my-1 list-none pl-0" : "my-1 list-disc pl-5"}>
                {b.items.map((t, j) => (
                  <li key={j}>
                    {b.checks && <input type="checkbox" disabled className="mr-2 accent-primary" aria-label="Open task" />}
                    <Inline text={t} />
                  </li>
                ))}
              </ul>
            );
        }
      })}
    </div>
  );
}
