// "Export as PDF" of the item view: the file name, the destination folder and what to include;
// the report is laid out here (the PDF library loads on first use) and written by the program
// (`save_pdf_base64`), which answers the path it wrote. A failed write keeps the dialog open
// with its message; nothing is downloaded in its place.
import { FolderOpen, Loader2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Dialog } from "../../../components/ui/dialog";
import { useToast } from "../../../components/shell/Toasts";
import { api, type Screenshot } from "../../../lib/api";
import { errorText } from "../../../lib/errors";
import { documentDir, downloadDir, pickDirectory } from "../../../lib/shell";
import { getItem, setItem } from "../../../lib/storage";
import type { PdfExportInput } from "../slots";
import { layoutReportInSlices, type PdfPicture } from "./notePdf";
import { base64Bytes, defaultPdfName, joinPdfPath, pdfFileName } from "./pdfText";

export const kLastPdfDirKey = "last_pdf_export_dir";
export const kNameFocusMs = 80;
const kReadConcurrency = 4;

// The screenshot's file as the program reads it: a relative path ("keyframes/…") lies in the
// storage's data folder.
export function screenshotPath(filePath: string, dataFolder: string | null): string {
  if (filePath.startsWith("/") || /^[A-Za-z]:[\\/]/.test(filePath) || !dataFolder) return filePath;
  return `${dataFolder.replace(/[/\\]+$/, "")}/${filePath}`;
}

export function pictureFormat(path: string): "PNG" | "JPEG" | null {
  const ext = /\.([A-Za-z0-9]+)$/.exec(path)?.[1].toLowerCase();
  if (ext === "png") return "PNG";
  if (ext === "jpg" || ext === "jpeg") return "JPEG";
  return null;
}

// Reads the screenshots a few at a time; one that cannot be read is left out (logged).
export async function readPictures(shots: Screenshot[]): Promise<PdfPicture[]> {
  let data: string | null = null;
  try {
    data = (await api.getStorageLayout()).data;
  } catch (e) {
    console.error("The storage layout could not be read:", errorText(e));
  }
  const out: PdfPicture[] = shots.map((s) => ({ data: null, format: "PNG", capturedAt: s.capturedAt }));
  let next = 0;
  const worker = async () => {
    while (next < shots.length) {
      const i = next++;
      const path = screenshotPath(shots[i].filePath, data);
      const format = pictureFormat(path);
      if (!format) {
        console.error(`Screenshot ${i + 1} is neither PNG nor JPEG; left out.`);
        continue;
      }
      try {
        // Decoded as each answer arrives, while the other reads are still out.
        out[i] = { data: base64Bytes(await api.readFileAsBase64(path)), format, capturedAt: shots[i].capturedAt };
      } catch (e) {
        console.error(`Screenshot ${i + 1} could not be read; left out:`, errorText(e));
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(kReadConcurrency, shots.length) }, worker));
  return out;
}

async function defaultDestination(): Promise<string> {
  const stored = getItem(kLastPdfDirKey);
  if (stored) return stored;
  for (const folder of [downloadDir, documentDir]) {
    try {
      const path = await folder();
      if (path) return path;
    } catch (e) {
      console.warn("A default PDF folder is unknown:", errorText(e));
    }
  }
  return "";
}

export function NotePdfExportDialog({
  open,
  onClose,
  item,
  folderName,
  summary,
  transcript,
  screenshots,
}: PdfExportInput & { open: boolean; onClose: () => void }) {
  const { showToast } = useToast();
  const [name, setName] = useState("");
  const [destination, setDestination] = useState("");
  const [exporting, setExporting] = useState(false);
  const [include, setInclude] = useState({ summary: true, actionItems: true, notes: true, transcript: true, screenshots: true });
  const field = useRef<HTMLInputElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    setName(defaultPdfName(item.title));
    setInclude({ summary: true, actionItems: true, notes: true, transcript: true, screenshots: true });
    setExporting(false);
    let current = true;
    setDestination("");
    // A folder picked meanwhile wins over the default.
    void defaultDestination().then((d) => current && setDestination((picked) => picked || d));
    const timer = setTimeout(() => {
      field.current?.focus();
      field.current?.select();
    }, kNameFocusMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // Only an opening resets the dialog.
  }, [open]);

  const hasSummary = summary.trim() !== "";
  const hasNotes = item.content.trim() !== "" && item.content.trim() !== "<p></p>";
  const hasTranscript = transcript.trim() !== "";
  const hasShots = screenshots.length > 0;

  const change = async () => {
    try {
      const chosen = await pickDirectory({ title: "Select PDF Destination Folder", defaultPath: destination || undefined });
      if (!chosen) return;
      setDestination(chosen);
      setItem(kLastPdfDirKey, chosen);
    } catch (e) {
      console.error("The folder picker failed:", errorText(e));
    }
  };

  const exportPdf = async () => {
    if (!destination) {
      showToast("Please select a destination folder.", "error");
      return;
    }
    setExporting(true);
    try {
      const fileName = pdfFileName(name, item.title);
      // The reads go on while the library loads and the text is laid out.
      const pictures = include.screenshots && hasShots ? readPictures(screenshots) : Promise.resolve([]);
      const { jsPDF } = await import("jspdf");
      const report = {
        item,
        folderName,
        summary: include.summary ? summary : "",
        transcript: include.transcript ? transcript : "",
        notes: include.notes ? item.content : "",
        actionItems: include.actionItems,
        discussion: include.summary,
        today: new Date(),
      };
      const doc = await layoutReportInSlices(jsPDF, report, pictures);
      const written = await api.savePdfBase64(joinPdfPath(destination, fileName), doc.output("datauristring"));
      if (!live.current) return;
      showToast(`Exported successfully to: ${written}`, "success");
      api.openFilePath(written).catch((e) => console.warn("Opening the PDF failed:", errorText(e)));
      onClose();
    } catch (e) {
      console.error("PDF export failed:", errorText(e));
      if (live.current) showToast(`PDF Export Failed: ${errorText(e)}`, "error");
    } finally {
      if (live.current) setExporting(false);
    }
  };

  const box = (key: keyof typeof include, label: string) => (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" checked={include[key]} onChange={(e) => setInclude({ ...include, [key]: e.target.checked })} />
      {label}
    </label>
  );

  return (
    // The backdrop dims the page without blurring it: the spinner of a running export asks for a
    // new frame each time, and a blurred backdrop is computed again for the whole window in
    // every frame (on a window drawn without a graphics card, that took more processor time
    // than the export itself).
    <Dialog
      open={open}
      onClose={onClose}
      label="Export as PDF"
      className="max-w-lg"
      overlayClassName="backdrop-blur-none"
      closeOnEscape={!exporting}
    >
      <div className="flex items-center justify-between border-b border-border p-5">
        <h2 className="text-lg font-semibold">Export as PDF</h2>
        <Button size="icon-sm" variant="ghost" aria-label="Close" onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="flex flex-col gap-4 p-5">
        <label className="flex flex-col gap-1 text-sm font-medium">
          File name
          <span className="flex items-center gap-2">
            <input
              ref={field}
              className="w-full rounded-md border border-border bg-surface px-3 py-2 text-sm font-normal"
              placeholder="Meeting_Notes"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <span className="text-muted-foreground">.pdf</span>
          </span>
        </label>
        <div className="flex flex-col gap-1 text-sm">
          <span className="font-medium">Save location</span>
          <div className="flex items-center gap-2">
            <span className="flex min-w-0 flex-1 items-center gap-2 truncate rounded-md border border-border px-3 py-2" data-testid="pdf-destination">
              <FolderOpen className="size-4 shrink-0" />
              <span className="truncate">{destination || "Choose destination folder..."}</span>
            </span>
            <Button variant="outline" size="sm" onClick={() => void change()}>
              Change
            </Button>
          </div>
        </div>
        {(hasSummary || hasNotes || hasTranscript || hasShots) && (
          <fieldset className="flex flex-col gap-2">
            <legend className="mb-1 text-sm font-medium">Include</legend>
            {hasSummary && box("summary", "Summary")}
            {hasSummary && box("actionItems", "Action items")}
            {hasNotes && box("notes", "Notes")}
            {hasTranscript && box("transcript", "Transcript")}
            {hasShots && box("screenshots", `Screenshots (${screenshots.length})`)}
          </fieldset>
        )}
      </div>
      <div className="flex justify-end gap-2 border-t border-border p-4">
        <Button variant="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button disabled={exporting} onClick={() => void exportPdf()}>
          {exporting && <Loader2 className="animate-spin" />}
          {exporting ? "Exporting..." : "Export PDF"}
        </Button>
      </div>
    </Dialog>
  );
}
