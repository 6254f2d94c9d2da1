// The item view's header: the back button, the bar of panels, and the item's actions (the
// optional ones by window width, the rest in the menu).
import {
  ArrowLeft,
  BookOpen,
  Check,
  Copy,
  FileDown,
  FileText,
  MessageSquare,
  MoreHorizontal,
  RefreshCw,
  Share2,
  Sparkles,
  Video,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { cn } from "../../lib/cn";
import type { Panel } from "./panels";

interface TabDef {
  panel: Panel;
  label: string;
  title: string;
  icon: LucideIcon;
}

const kTabs: TabDef[] = [
  { panel: "summary", label: "Summary", title: "AI Summary", icon: Sparkles },
  { panel: "notes", label: "Notes", title: "Editor Notes", icon: FileText },
  { panel: "transcript", label: "Transcript", title: "Verbatim Transcript", icon: Video },
  { panel: "study", label: "Study", title: "Flashcards & Active Recall", icon: BookOpen },
  { panel: "chat", label: "Chat", title: "AI Chat", icon: MessageSquare },
];

function useMinWidth(px: number): boolean {
  const query = `(min-width: ${px}px)`;
  const [matches, setMatches] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    const change = () => setMatches(list.matches);
    change();
    list.addEventListener("change", change);
    return () => list.removeEventListener("change", change);
  }, [query]);
  return matches;
}

export interface ViewHeaderProps {
  panel: Panel;
  onPanel: (panel: Panel) => void;
  // The Study tab is there only with study material.
  material: boolean;
  // The dot of a tab (a colour class), or null.
  dot: (panel: Panel) => string | null;
  pinned: boolean;
  hasVideo: boolean;
  refreshing: boolean;
  copied: boolean;
  onBack: () => void;
  onRecord: () => void;
  onRefresh: () => void;
  onCopyMarkdown: () => void;
  onPdf: () => void;
  onShare: () => void;
  onBookmark: () => void;
  onRename: () => void;
  onDelete: () => void;
  onDeleteVideo: () => void;
}

export function ViewHeader(p: ViewHeaderProps) {
  const wide768 = useMinWidth(768);
  const wide1024 = useMinWidth(1024);
  const wide1280 = useMinWidth(1280);
  return (
    <header className="relative z-10 flex h-14 shrink-0 items-center justify-between gap-2 border-b border-border px-4">
      <button className="btn btn-ghost h-8 px-2 text-sm" title="Back to Notes" onClick={p.onBack}>
        <ArrowLeft className="size-4" />
        Notes
      </button>
      <nav role="tablist" aria-label="Panels" className="flex items-center gap-1 rounded-xl bg-surface p-1">
        {kTabs
          .filter((t) => t.panel !== "study" || p.material)
          .map((t) => {
            const on = p.panel === t.panel;
            const mark = p.dot(t.panel);
            return (
              <button
                key={t.panel}
                role="tab"
                aria-selected={on}
                aria-label={t.label}
                title={t.title}
                className={cn(
                  "relative flex h-8 items-center gap-1.5 rounded-lg px-2.5 text-xs font-medium text-muted-foreground hover:text-foreground",
                  on && "bg-surface-raised text-foreground",
                )}
                onClick={() => p.onPanel(t.panel)}
              >
                <t.icon className="size-3.5" />
                {(on || wide1280) && <span>{t.label}</span>}
                {mark && <span className={cn("absolute top-1 right-1 size-1.5 rounded-full", mark)} data-testid={`${t.panel}-dot`} />}
              </button>
            );
          })}
      </nav>
      <div className="flex items-center gap-1">
        <button className="btn btn-primary h-8 px-3 text-xs" title="Record Meeting in Browser Extension" onClick={p.onRecord}>
          <Video className="size-3.5" />
          Record
        </button>
        {wide768 && (
          <>
            <button className="btn btn-ghost size-8 p-0" title="Refresh note, transcript & summary" aria-label="Refresh note, transcript & summary" onClick={p.onRefresh}>
              <RefreshCw className={cn("size-4", p.refreshing && "animate-spin")} />
            </button>
            <button className="btn btn-ghost size-8 p-0" title="Copy note markdown" aria-label="Copy note markdown" onClick={p.onCopyMarkdown}>
              {p.copied ? <Check className="size-4" /> : <Copy className="size-4" />}
            </button>
          </>
        )}
        {wide1024 && (
          <>
            <button className="btn btn-ghost size-8 p-0" title="Export as PDF" aria-label="Export as PDF" onClick={p.onPdf}>
              <FileDown className="size-4" />
            </button>
            <button
              className="btn btn-ghost size-8 p-0"
              title="Push to Integrations (Slack, Notion, Local Folder, Email)"
              aria-label="Push to Integrations (Slack, Notion, Local Folder, Email)"
              onClick={p.onShare}
            >
              <Share2 className="size-4" />
            </button>
          </>
        )}
        <DropdownMenu modal={false}>
          <DropdownMenuTrigger asChild>
            <button className="btn btn-ghost size-8 p-0" title="More options" aria-label="More options">
              <MoreHorizontal className="size-4" />
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {!wide768 && (
              <>
                <DropdownMenuItem onSelect={p.onRefresh}>Refresh Note</DropdownMenuItem>
                <DropdownMenuItem onSelect={p.onCopyMarkdown}>Copy Markdown</DropdownMenuItem>
              </>
            )}
            <DropdownMenuItem onSelect={p.onBookmark}>
              {p.pinned ? "Remove Bookmark" : "Bookmark"}
            </DropdownMenuItem>
            <DropdownMenuItem onSelect={p.onRename}>Rename</DropdownMenuItem>
            <DropdownMenuItem onSelect={p.onPdf}>Export as PDF</DropdownMenuItem>
            <DropdownMenuItem onSelect={p.onShare}>Push to Integrations...</DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem className="text-[var(--destructive)]" onSelect={p.onDelete}>
              Delete
            </DropdownMenuItem>
            {p.hasVideo && (
              <DropdownMenuItem className="text-[var(--destructive)]" onSelect={p.onDeleteVideo}>
                Delete Video
              </DropdownMenuItem>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    </header>
  );
}
