// The share dialog of the item view: the note or meeting as a Markdown document, offered as the
// program's offline page, copied Markdown, a Markdown, HTML or JSON file, an e-mail draft and a
// simple PDF; four of them can be previewed first.
//
// A file is written by the program after the save dialog (`save_text_file`); a cancelled dialog
// does nothing and a failed write shows the failure toast. Only when the dialog cannot be shown
// at all (a browser, not the desktop window) is the text offered as a download under its
// default name, since no path was chosen.
import { ArrowLeft, Copy, Eye, FileDown, FileJson, FileText, Globe, Loader2, Mail, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { Dialog } from "../../../components/ui/dialog";
import { useToast, type ToastAction } from "../../../components/shell/Toasts";
import { api } from "../../../lib/api";
import { errorText } from "../../../lib/errors";
import { openUrl, pickSavePath, shellOpen } from "../../../lib/shell";
import { useCopiedFlag } from "../copied";
import type { ShareInput } from "../slots";
import { downloadBlob, downloadText } from "./download";
import { RenderedMarkdown, Tab } from "./sharePreview";
import {
  baseFileName,
  htmlPage,
  mailtoAddress,
  shareJson,
  shareMarkdown,
  shortDate,
  type ShareSource,
} from "./shareDocument";

type FileFormat = "markdown" | "html" | "json" | "page";
type PreviewFormat = FileFormat | "pdf";

interface FileSave {
  dialogTitle: string;
  name: (base: string) => string;
  filter: { name: string; extensions: string[] };
  mediaType: string;
  success: string;
  action?: string;
  failure: string;
}

export const kFileSaves: Record<FileFormat, FileSave> = {
  markdown: {
    dialogTitle: "Export Markdown",
    name: (b) => `${b}.md`,
    filter: { name: "Markdown", extensions: ["md"] },
    mediaType: "text/markdown",
    success: "Exported Markdown file successfully!",
    action: "Open File",
    failure: "Failed to export markdown file.",
  },
  html: {
    dialogTitle: "Export HTML",
    name: (b) => `${b}.html`,
    filter: { name: "HTML", extensions: ["html"] },
    mediaType: "text/html",
    success: "HTML exported!",
    failure: "Failed to export HTML.",
  },
  json: {
    dialogTitle: "Export JSON",
    name: (b) => `${b}.json`,
    filter: { name: "JSON", extensions: ["json"] },
    mediaType: "application/json",
    success: "JSON exported!",
    failure: "Failed to export JSON.",
  },
  page: {
    dialogTitle: "Export Magic Link",
    name: (b) => `magic_link_${b}.html`,
    filter: { name: "HTML", extensions: ["html"] },
    mediaType: "text/html",
    success: "Magic Link exported successfully!",
    action: "Open",
    failure: "Failed to export Magic Link.",
  },
};

const kBadges: Record<PreviewFormat, string> = {
  markdown: "Markdown (.md)",
  pdf: "PDF Document",
  html: "HTML Page",
  json: "JSON Data",
  page: "Interactive Magic Link",
};

export function ShareExportDialog({
  open,
  onClose,
  itemId,
  title,
  summary,
  transcript,
  actionItems,
  decisions,
  questions,
}: ShareInput & { open: boolean; onClose: () => void }) {
  const { showToast } = useToast();
  const [view, setView] = useState<"options" | "preview">("options");
  const [format, setFormat] = useState<PreviewFormat>("markdown");
  const [page, setPage] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [copied, copy] = useCopiedFlag();
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Every opening starts on the options and fetches the page afresh.
  useEffect(() => {
    if (!open) return;
    setView("options");
    setPage(null);
    setLoading(false);
  }, [open]);

  const name = title || "Untitled Note";
  const source: ShareSource = {
    title: name,
    summary,
    transcript,
    extract: { action_items: actionItems, key_decisions: decisions, key_questions: questions },
  };
  const date = shortDate();
  const markdown = shareMarkdown(source, date);
  const base = baseFileName(name);

  const fetchPage = async (): Promise<string> => {
    if (page !== null) return page;
    const text = await api.generateMagicLinkHtml(itemId);
    if (live.current) setPage(text);
    return text;
  };

  const openAction = (label: string | undefined, path: string): ToastAction | undefined =>
    label
      ? {
          label,
          onClick: () => void shellOpen(path).catch((e) => console.error("Opening the exported file failed:", errorText(e))),
        }
      : undefined;

  const saveFile = async (kind: FileFormat) => {
    const save = kFileSaves[kind];
    const defaultName = save.name(base);
    let text: string;
    try {
      text = kind === "markdown" ? markdown : kind === "html" ? htmlPage(name, markdown) : kind === "json" ? shareJson(source) : await fetchPage();
    } catch (e) {
      console.error(`${save.dialogTitle} failed:`, errorText(e));
      showToast(save.failure, "error");
      return;
    }
    let path: string | null;
    try {
      path = await pickSavePath({ title: save.dialogTitle, defaultPath: defaultName, filters: [save.filter] });
    } catch (e) {
      // No dialog here (a browser): nothing was chosen, so the browser's download takes it.
      console.warn("The save dialog is not available; downloading instead:", errorText(e));
      try {
        downloadText(defaultName, text, save.mediaType);
        showToast(save.success, "success");
      } catch (d) {
        console.error(`${save.dialogTitle} download failed:`, errorText(d));
        showToast(save.failure, "error");
      }
      return;
    }
    if (!path) return;
    try {
      const written = await api.saveTextFile(path, text);
      showToast(save.success, "success", openAction(save.action, written || path));
    } catch (e) {
      console.error(`${save.dialogTitle} failed:`, errorText(e));
      showToast(save.failure, "error");
    }
  };

  const savePdf = async () => {
    try {
      const { jsPDF } = await import("jspdf");
      const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
      doc.setFontSize(18);
      doc.text(name, 15, 20);
      doc.setFontSize(10);
      doc.setTextColor(100, 100, 100);
      doc.text(`Generated by Lumora — ${date}`, 15, 28);
      doc.setFontSize(12);
      doc.setTextColor(0, 0, 0);
      const body = markdown
        .split("\n")
        .filter((l) => !l.startsWith("# "))
        .join("\n");
      const lines: string[] = doc.splitTextToSize(body, 180);
      const lineHeight = (12 * 1.15 * 25.4) / 72;
      const bottom = doc.internal.pageSize.getHeight() - 15;
      let y = 40;
      for (const line of lines) {
        if (y > bottom) {
          doc.addPage();
          y = 20;
        }
        doc.text(line, 15, y);
        y += lineHeight;
      }
      downloadBlob(`${name}.pdf`, doc.output("blob"));
      showToast("PDF exported successfully!", "success");
    } catch (e) {
      console.error("PDF export failed:", errorText(e));
      showToast("Failed to export PDF.", "error");
    }
  };

  const exportFormat = (f: PreviewFormat) => void (f === "pdf" ? savePdf() : saveFile(f));

  const preview = async (f: PreviewFormat) => {
    setFormat(f);
    setView("preview");
    if (f !== "page" || page !== null) return;
    setLoading(true);
    try {
      await fetchPage();
    } catch (e) {
      console.error("Magic Link preview failed:", errorText(e));
      if (live.current) {
        showToast("Failed to generate Magic Link preview", "error");
        setView("options");
      }
    } finally {
      if (live.current) setLoading(false);
    }
  };

  const mail = () => {
    openUrl(mailtoAddress(name, markdown)).catch((e) => console.error("Opening the mail draft failed:", errorText(e)));
  };

  return (
    <Dialog open={open} onClose={onClose} label="Share & Export" className={view === "preview" ? "h-[80vh] max-w-4xl" : "max-w-xl"}>
      {view === "options" ? (
        <>
          <div className="flex items-start justify-between border-b border-border p-5">
            <div>
              <h2 className="text-lg font-semibold">Share &amp; Export</h2>
              <p className="text-sm text-muted-foreground">{name}</p>
            </div>
            <Button size="icon-sm" variant="ghost" aria-label="Close" onClick={onClose}>
              <X />
            </Button>
          </div>
          <div className="flex flex-col gap-4 overflow-y-auto p-5">
            <Section label="Premium Export">
              <OptionCard
                icon={<Sparkles />}
                title="LUMORA Magic Link"
                text="Interactive offline webpage with notes & transcript"
                action="Save"
                onAction={() => exportFormat("page")}
                onPreview={() => void preview("page")}
              />
            </Section>
            <Section label="Basic Options">
              <OptionCard icon={<Copy />} title="Copy as Markdown" text="Copy summary, action items & decisions as Markdown" action={copied ? "Copied!" : "Copy"} onAction={() => copy(markdown)} />
              <OptionCard
                icon={<FileText />}
                title="Export Markdown File"
                text="Save as a local .md file for Obsidian or Notion"
                action="Save"
                onAction={() => exportFormat("markdown")}
                onPreview={() => void preview("markdown")}
              />
              <OptionCard icon={<Mail />} title="Share via Email" text="Open email client with notes pre-filled" action="Open" onAction={mail} />
              <OptionCard
                icon={<FileDown />}
                title="Export as PDF"
                text="Download notes as a formatted PDF document"
                action="Save"
                onAction={() => exportFormat("pdf")}
                onPreview={() => void preview("pdf")}
              />
              <OptionCard
                icon={<Globe />}
                title="Export as HTML"
                text="Basic webpage with just your notes"
                action="Save"
                onAction={() => exportFormat("html")}
                onPreview={() => void preview("html")}
              />
              <OptionCard
                icon={<FileJson />}
                title="Export as JSON"
                text="Structured data for custom workflows and APIs"
                action="Save"
                onAction={() => exportFormat("json")}
                onPreview={() => void preview("json")}
              />
            </Section>
          </div>
        </>
      ) : (
        <>
          <div className="flex items-center gap-3 border-b border-border p-4">
            <Button size="icon-sm" variant="ghost" aria-label="Back" onClick={() => setView("options")}>
              <ArrowLeft />
            </Button>
            <h2 className="font-semibold">Preview</h2>
            <span className="rounded-full bg-surface-raised px-2 py-0.5 text-xs" data-testid="preview-badge">
              {kBadges[format]}
            </span>
            <Button size="sm" className="ml-auto" disabled={loading} onClick={() => exportFormat(format)}>
              Export Now
            </Button>
          </div>
          <div className="relative flex-1 overflow-auto p-5">
            {format === "markdown" && (
              <Tab label="Rendered Preview">
                <RenderedMarkdown markdown={markdown} />
              </Tab>
            )}
            {format === "pdf" && (
              <Tab label="PDF Preview">
                <div className="mx-auto max-w-2xl bg-white p-10 font-serif text-black shadow" data-testid="pdf-page">
                  <RenderedMarkdown markdown={markdown} />
                  <p className="mt-8 text-xs text-gray-500">Generated by Lumora — {date}</p>
                </div>
              </Tab>
            )}
            {(format === "html" || format === "json") && (
              <Tab label={format === "html" ? "HTML Source" : "JSON Structure"}>
                <pre className="overflow-auto rounded-lg bg-surface-raised p-4 text-xs" data-testid="preview-source">
                  {format === "html" ? htmlPage(name, markdown) : shareJson(source)}
                </pre>
              </Tab>
            )}
            {format === "page" && (
              <Tab label="Magic Link Render">
                {page !== null && (
                  <iframe title="Magic Link" sandbox="allow-scripts" srcDoc={page} className="h-[60vh] w-full rounded-lg border border-border bg-white" />
                )}
              </Tab>
            )}
            {loading && (
              <div className="absolute inset-0 flex items-center justify-center bg-surface/70" role="status" aria-label="Loading preview">
                <Loader2 className="size-6 animate-spin" />
              </div>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{label}</h3>
      {children}
    </section>
  );
}

function OptionCard(props: { icon: ReactNode; title: string; text: string; action: string; onAction: () => void; onPreview?: () => void }) {
  return (
    <div className="flex items-center gap-3 rounded-xl border border-border p-3" role="group" aria-label={props.title}>
      <span className="text-primary [&_svg]:size-5">{props.icon}</span>
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium">{props.title}</div>
        <div className="text-xs text-muted-foreground">{props.text}</div>
      </div>
      {props.onPreview && (
        <Button size="sm" variant="ghost" title="Preview before exporting" onClick={props.onPreview}>
          <Eye /> Preview
        </Button>
      )}
      <Button size="sm" variant="outline" onClick={props.onAction}>
        {props.action}
      </Button>
    </div>
  );
}
