// A summary drawn in either of its forms, every recording time in it a button that jumps there.
// The structured form draws each field as text. Markdown is drawn without raw HTML (it shows
// as text); links open in the system browser through the opener and only for http, https,
// mailto and tel addresses, never in this window; any other link and every picture shows as
// its text.
import { memo, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../../lib/shell";
import { remarkTimestamps } from "./remarkTimestamps";
import { structuredSummary, type DiscussionPoint } from "./summary";
import { extractTimestamp } from "./timestamps";

export type Jump = (time: string) => void;

export function JumpButton({ time, onJump }: { time: string; onJump: Jump }) {
  return (
    <button
      type="button"
      title={`Jump to ${time} in recording`}
      className="mx-0.5 inline-flex items-center gap-1 rounded-md bg-[var(--accent-dim)] px-1.5 py-0.5 align-baseline font-mono text-[0.8em] text-[var(--accent)] hover:brightness-125"
      onClick={() => onJump(time)}
    >
      ⏱ {time}
    </button>
  );
}

const kOpenSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);

// The address a link may open, or null (relative, unknown scheme, unreadable).
export function openableLink(href: string | undefined): string | null {
  if (!href) return null;
  try {
    const url = new URL(href);
    return kOpenSchemes.has(url.protocol) ? href : null;
  } catch {
    return null;
  }
}

function markdownComponents(onJump: Jump): Components {
  return {
    time: ({ dateTime }) => <JumpButton time={String(dateTime ?? "")} onJump={onJump} />,
    a: ({ href, children }) => {
      const target = openableLink(href);
      if (!target) return <span data-inert-link="">{children}</span>;
      return (
        <a
          href={target}
          rel="noreferrer noopener"
          onClick={(e) => {
            e.preventDefault();
            openUrl(target).catch((err) => console.error("Opening the link failed:", err));
          }}
        >
          {children}
        </a>
      );
    },
    img: ({ alt }) => <span>{alt ?? ""}</span>,
  };
}

function str(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : typeof value === "number" || typeof value === "boolean" ? String(value) : "";
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

const kPriority: Record<string, string> = {
  urgent: "bg-red-500/15 text-red-400",
  high: "bg-orange-500/15 text-orange-400",
};

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold tracking-wider text-muted-foreground uppercase">{title}</h3>
      {children}
    </section>
  );
}

interface ActionRow {
  text: string;
  timestamp: string | null;
  owner: string;
  due: string;
  priority: string;
}

function actionRow(value: unknown): ActionRow {
  if (typeof value === "string") {
    const { timestamp, text } = extractTimestamp(value);
    return { text, timestamp, owner: "", due: "", priority: "" };
  }
  const r = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const task = str(r.task);
  const given = str(r.timestamp) || str(r.timestamp_hint);
  return {
    text: task,
    timestamp: given || extractTimestamp(task).timestamp,
    owner: str(r.owner),
    due: str(r.due_date) || str(r.dueDate),
    priority: str(r.priority),
  };
}

function decisionRow(value: unknown) {
  const raw = typeof value === "string" ? value : (() => {
    const r = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
    return str(r.decision) || str(r.text);
  })();
  return extractTimestamp(raw);
}

function Structured({ text, onJump }: { text: string; onJump: Jump }) {
  const s = structuredSummary(text)!;
  const takeaways = list(s.key_takeaways).map(str);
  const points = list(s.discussion_points).map((p) => (p && typeof p === "object" ? (p as DiscussionPoint) : {}));
  const crm = (s.crm_metadata && typeof s.crm_metadata === "object" ? s.crm_metadata : {}) as Record<string, unknown>;
  const actions = list(crm.action_items).map(actionRow);
  const decisions = list(crm.key_decisions).map(decisionRow);
  const executive = str(s.executive_summary);
  return (
    <div className="flex flex-col gap-8" data-testid="structured-summary">
      {executive && (
        <Section title="Executive Summary">
          <p className="leading-relaxed whitespace-pre-wrap text-[var(--text-secondary)]">{executive}</p>
        </Section>
      )}
      {takeaways.length > 0 && (
        <Section title="Key Takeaways">
          <ul className="list-disc pl-5">
            {takeaways.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </Section>
      )}
      {points.length > 0 && (
        <Section title="Discussion Points">
          <div className="flex flex-col gap-3">
            {points.map((p, i) => (
              <div key={i} className="rounded-xl border border-border p-3">
                <p className="font-medium">
                  {str(p.topic)}
                  {str(p.timestamp) && <JumpButton time={str(p.timestamp)} onJump={onJump} />}
                </p>
                {str(p.details) && <p className="mt-1 text-sm text-muted-foreground">{str(p.details)}</p>}
              </div>
            ))}
          </div>
        </Section>
      )}
      {(actions.length > 0 || decisions.length > 0) && (
        <div className="grid gap-6 md:grid-cols-2">
          <Section title={`Action Items (${actions.length})`}>
            <ul className="flex flex-col gap-2" aria-label="Action Items">
              {actions.map((a, i) => (
                <li key={i} className="rounded-xl border border-border p-3 text-sm">
                  <p>
                    {a.text}
                    {a.timestamp && <JumpButton time={a.timestamp} onJump={onJump} />}
                  </p>
                  {(a.owner || a.due || a.priority) && (
                    <p className="mt-1 flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
                      {a.owner && <span>@{a.owner}</span>}
                      {a.due && <span>Due: {a.due}</span>}
                      {a.priority && (
                        <span className={`badge ${kPriority[a.priority.toLowerCase()] ?? "bg-blue-500/15 text-blue-400"}`}>{a.priority}</span>
                      )}
                    </p>
                  )}
                </li>
              ))}
            </ul>
          </Section>
          <Section title={`Key Decisions (${decisions.length})`}>
            <ul className="flex flex-col gap-2" aria-label="Key Decisions">
              {decisions.map((d, i) => (
                <li key={i} className="min-h-6 rounded-xl border border-border p-3 text-sm">
                  {d.text}
                  {d.timestamp && <JumpButton time={d.timestamp} onJump={onJump} />}
                </li>
              ))}
            </ul>
          </Section>
        </div>
      )}
    </div>
  );
}

// Parsing a long summary is the costly part of the item view's renders; it runs again only
// when the text or the jump handler changes (not when a dialog of the view opens or closes).
export const SummaryRenderer = memo(function SummaryRenderer({ text, onJump }: { text: string; onJump: Jump }) {
  if (structuredSummary(text)) return <Structured text={text} onJump={onJump} />;
  return (
    <div className="prose prose-invert max-w-none prose-headings:font-semibold" data-testid="markdown-summary">
      <Markdown remarkPlugins={[remarkGfm, remarkTimestamps]} components={markdownComponents(onJump)}>
        {text}
      </Markdown>
    </div>
  );
});
