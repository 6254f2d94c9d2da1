// The Transcript panel: the transcript's cleaned lines (searchable, drawn as a virtual list so a
// three-hour meeting opens at once), the meeting's video with its screenshot strip, and the
// transcript's tools: reload, summary, AI polish, copy and the text export.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, Copy, Download, Mic, RefreshCw, Sparkles, Trash2, Wand2, X } from "lucide-react";
import { useMemo, useRef, type RefObject } from "react";
import type { Screenshot } from "../../lib/api";
import { fileUrl } from "../../lib/bridge/client";
import { cn } from "../../lib/cn";
import type { WorkspaceItem } from "./items";
import { useCopiedFlag } from "./copied";
import {
  matchingLines,
  offsetLabel,
  screenshotOffset,
  transcriptFileName,
  transcriptHeaderLine,
  transcriptLines,
  transcriptText,
} from "./transcript";

export interface TranscriptPanelProps {
  item: WorkspaceItem;
  transcript: string;
  search: string;
  onSearch: (text: string) => void;
  screenshots: Screenshot[];
  onDeleteScreenshot: (shot: Screenshot) => void;
  refreshing: boolean;
  generating: boolean;
  polishing: boolean;
  onRefresh: () => void;
  onGenerate: () => void;
  onPolish: () => void;
  onRecord: () => void;
  playerRef: RefObject<HTMLVideoElement | null>;
}

// Offers the text as a file download (the desktop shell keeps downloads in the user's
// download folder under a name that never replaces a file).
export function downloadText(name: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

function Lines({ lines, search }: { lines: string[]; search: string }) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const list = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 64,
    overscan: 8,
  });
  if (lines.length === 0)
    return <p className="px-1 py-6 text-sm text-muted-foreground">No transcript lines matching "{search}".</p>;
  return (
    <div ref={scroller} className="ai-selectable min-h-0 flex-1 overflow-y-auto pr-1" data-testid="transcript-scroll">
      <div className="relative w-full" style={{ height: list.getTotalSize() }}>
        {list.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={list.measureElement}
            className="absolute top-0 left-0 w-full pb-2"
            style={{ transform: `translateY(${row.start}px)` }}
          >
            <p
              className="rounded-xl border border-border bg-surface px-4 py-3 text-sm leading-relaxed whitespace-pre-wrap text-[var(--text-secondary)] select-text"
              data-testid="transcript-line"
            >
              {lines[row.index]}
            </p>
          </div>
        ))}
      </div>
    </div>
  );
}

function Strip({
  item,
  screenshots,
  playerRef,
  onDelete,
}: {
  item: WorkspaceItem;
  screenshots: Screenshot[];
  playerRef: RefObject<HTMLVideoElement | null>;
  onDelete: (shot: Screenshot) => void;
}) {
  if (screenshots.length === 0) return null;
  return (
    <div className="flex snap-x snap-mandatory gap-3 overflow-x-auto pb-2" data-testid="screenshot-strip">
      {screenshots.map((shot) => {
        const offset = screenshotOffset(shot.capturedAt, item.createdAt);
        const label = offsetLabel(offset);
        return (
          <figure key={shot.id} className="group relative w-40 shrink-0 snap-start" data-screenshot-id={shot.id}>
            <button
              title={`Jump to ${label}`}
              className="block w-full overflow-hidden rounded-lg border border-border"
              onClick={() => {
                const player = playerRef.current;
                if (!player) return;
                player.currentTime = offset;
                player.play().catch(() => {});
              }}
            >
              <img src={fileUrl(shot.filePath)} alt={`Snapshot at ${label}`} className="aspect-video w-full object-cover" />
            </button>
            <span className="pointer-events-none absolute bottom-1.5 left-1.5 rounded bg-black/70 px-1.5 py-0.5 font-mono text-[10px] text-white">
              {label}
            </span>
            <button
              title="Delete Screenshot"
              aria-label="Delete Screenshot"
              className="absolute top-1.5 right-1.5 rounded-md bg-black/70 p-1 text-white opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
              onClick={() => onDelete(shot)}
            >
              <Trash2 className="size-3" />
            </button>
          </figure>
        );
      })}
    </div>
  );
}

export function TranscriptPanel(props: TranscriptPanelProps) {
  const { item, transcript, search, onSearch, generating, polishing } = props;
  const [copied, copy] = useCopiedFlag();
  const has = transcript.trim() !== "";
  const lines = useMemo(() => transcriptLines(transcript), [transcript]);
  const shown = useMemo(() => matchingLines(lines, search), [lines, search]);
  const withVideo = item.isMeeting && Boolean(item.videoPath);

  const body = has ? (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="relative">
        <input
          aria-label="Search in transcript"
          placeholder="Search in transcript..."
          className="input-field w-full pr-16"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
        {search && (
          <button className="absolute top-1/2 right-2 flex -translate-y-1/2 items-center gap-1 rounded px-2 text-xs text-muted-foreground hover:text-foreground" onClick={() => onSearch("")}>
            <X className="size-3" />
            Clear
          </button>
        )}
      </div>
      <Lines lines={shown} search={search} />
    </div>
  ) : (
    <div className="flex flex-col items-center gap-2 rounded-2xl border border-dashed border-border px-6 py-16 text-center" data-testid="transcript-empty">
      <p className="text-lg font-semibold">No transcript recorded yet</p>
      <p className="max-w-md text-sm text-muted-foreground">
        Start recording during your meeting or lecture. Real-time transcription will automatically save here alongside your notes.
      </p>
      <button className="btn btn-primary mt-3" onClick={props.onRecord}>
        <Mic className="size-4" />
        Start Recording
      </button>
    </div>
  );

  return (
    <div className="mx-auto flex h-full max-w-6xl flex-col gap-5 px-6 py-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <p className="text-xs font-semibold tracking-widest text-[var(--accent)] uppercase">Audio Recording</p>
          <h2 className="mt-1 text-2xl font-bold">Verbatim Meeting Transcript</h2>
          <p className="mt-1 text-sm text-muted-foreground" data-testid="transcript-line-count">
            {transcriptHeaderLine(transcript)}
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          <button className="btn btn-ghost h-8 px-3 text-xs" title="Reload transcript from database" onClick={props.onRefresh}>
            <RefreshCw className={cn("size-3.5", props.refreshing && "animate-spin")} />
            Refresh
          </button>
          {has && (
            <>
              <button className="btn btn-secondary h-8 px-3 text-xs" title="Generate notes and action items using AI" disabled={generating} onClick={props.onGenerate}>
                <Sparkles className="size-3.5" />
                {generating ? "Synthesizing..." : "Synthesize Summary"}
              </button>
              <button className="btn btn-secondary h-8 px-3 text-xs" title="Clean up speech errors and punctuate transcript with AI" disabled={polishing} onClick={props.onPolish}>
                <Wand2 className="size-3.5" />
                {polishing ? "Polishing..." : "AI Polish"}
              </button>
              <button className="btn btn-ghost h-8 px-3 text-xs" title="Copy full transcript" onClick={() => copy(transcriptText(transcript))}>
                {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
                {copied ? "Copied" : "Copy"}
              </button>
              <button
                className="btn btn-ghost h-8 px-2"
                title="Export transcript as text file"
                aria-label="Export transcript as text file"
                onClick={() => downloadText(transcriptFileName(item.title), transcriptText(transcript))}
              >
                <Download className="size-3.5" />
              </button>
            </>
          )}
        </div>
      </div>
      {withVideo ? (
        <div className="flex min-h-0 flex-1 flex-col gap-6 lg:flex-row">
          <div className="flex shrink-0 flex-col gap-3 lg:w-[45%]">
            <video
              ref={props.playerRef}
              controls
              controlsList="nodownload"
              src={fileUrl(item.videoPath!)}
              className="w-full rounded-xl border border-border bg-black"
              data-testid="player"
            />
            <Strip item={item} screenshots={props.screenshots} playerRef={props.playerRef} onDelete={props.onDeleteScreenshot} />
          </div>
          <div className="flex min-h-0 flex-1 flex-col">{body}</div>
        </div>
      ) : (
        body
      )}
    </div>
  );
}
