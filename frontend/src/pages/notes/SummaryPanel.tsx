// The Summary panel: the item's summary (structured or Markdown) with its jump buttons, and
// the generation of a new one.
import { Check, Copy, FileInput, Loader2, Sparkles } from "lucide-react";
import { useCopiedFlag } from "./copied";
import { SummaryRenderer, type Jump } from "./SummaryRenderer";

export interface SummaryPanelProps {
  summary: string;
  generating: boolean;
  onGenerate: () => void;
  onInsert: (text: string) => void;
  onJump: Jump;
}

export function SummaryPanel({ summary, generating, onGenerate, onInsert, onJump }: SummaryPanelProps) {
  const [copied, copy] = useCopiedFlag();
  const has = summary.trim() !== "";
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-6 px-6 py-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <p className="text-xs font-semibold tracking-widest text-[var(--accent)] uppercase">AI Intelligence</p>
          <h2 className="mt-1 flex items-center gap-2 text-2xl font-bold">
            Executive Summary
            {generating && <Loader2 className="size-5 animate-spin text-muted-foreground" aria-label="Generating" />}
          </h2>
          <p className="mt-1 text-sm text-muted-foreground">
            Synthesized with Google Gemini from your note content and transcripts.
          </p>
        </div>
        <div className="flex gap-2">
          <button className="btn btn-secondary h-8 px-3 text-xs" disabled={generating} onClick={onGenerate}>
            <Sparkles className="size-3.5" />
            {generating ? "Synthesizing..." : "Re-generate"}
          </button>
          {has && (
            <>
              <button className="btn btn-ghost h-8 px-3 text-xs" title="Copy Summary" onClick={() => copy(summary)}>
                {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
                {copied ? "Copied" : "Copy"}
              </button>
              <button className="btn btn-ghost h-8 px-3 text-xs" title="Insert into Custom Notes" onClick={() => onInsert(summary)}>
                <FileInput className="size-3.5" />
                Insert to Notes
              </button>
            </>
          )}
        </div>
      </div>
      {has ? (
        <div className="ai-selectable">
          <SummaryRenderer text={summary} onJump={onJump} />
        </div>
      ) : (
        <div className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-border px-6 py-16 text-center" data-testid="summary-empty">
          <p className="text-lg font-semibold">No executive summary generated yet</p>
          <p className="max-w-md text-sm text-muted-foreground">
            Generate an AI-powered executive summary, discussion highlights, decisions, and action items directly from this note.
          </p>
          <button className="btn btn-primary mt-3" disabled={generating} onClick={onGenerate}>
            <Sparkles className="size-4" />
            {generating ? "Synthesizing..." : "Generate AI Summary"}
          </button>
        </div>
      )}
    </div>
  );
}
