// One workspace note or meeting under a header with the back button, the five panels and the
// item's actions. The view loads what the list does not carry (transcript, summary, stored
// notes, screenshots, study counts), keeps the texts the panels share, and owns the jump to
// a moment of the recording.
import type { Editor } from "@tiptap/core";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { api, type Folder, type Screenshot } from "../../lib/api";
import { invoke } from "../../lib/bridge/client";
import { earlyAnswerAtHand, takeEarly } from "../../lib/bridge/early";
import { cn } from "../../lib/cn";
import { buildConfig } from "../../lib/config";
import { errorText } from "../../lib/errors";
import { openExternal } from "../../lib/shell";
import { showConfirm } from "../../stores/confirm";
import { cacheRead, cacheWrite } from "./cache";
import { insertText, isEditorEmpty } from "./editorOps";
import type { ItemPatch, WorkspaceItem, WorkspaceNote } from "./items";
import { noteMarkdown, plainNoteText, shareActionItems, shareSummary } from "./noteText";
import { choosePanel, hasStudyMaterial, panelForMaterial, type Panel } from "./panels";
import { ChatPanel, PdfExportDialog, ShareDialog, StudyPanel } from "./slots";
import { kSummaryInstruction, noteSummaryPrompt, summaryRequest } from "./summary";
import { useCopiedFlag } from "./copied";
import { jumpSeconds } from "./timestamps";
import { polishPrompt } from "./transcript";
import { TranscriptPanel } from "./TranscriptPanel";
import { ViewHeader } from "./ViewHeader";

// The editor and the Markdown renderer come in chunks of their own, so a view opened on another
// panel draws without waiting for them.
const NoteEditor = lazy(() => import("./NoteEditor").then((m) => ({ default: m.NoteEditor })));
const SummaryPanel = lazy(() => import("./SummaryPanel").then((m) => ({ default: m.SummaryPanel })));

export const kJumpDelayMs = 150;
export const kRefreshSettleMs = 500;
export const kRenameFocusMs = 50;

export interface NoteViewProps {
  item: WorkspaceItem;
  folders: Folder[];
  folderName: string;
  onBack?: () => void;
  // `fromProgram`: the values are what the program holds (no save follows).
  onUpdate: (patch: ItemPatch, fromProgram?: boolean) => void;
  onNotesRead: () => void;
  onDelete: () => void;
  onDeleteVideo: () => void;
}

// Asks the browser extension to record; its refusal is the one alert of the view.
export async function startRecording() {
  try {
    await invoke("trigger_extension_recording");
  } catch (e) {
    window.alert(
      `Failed to start recording: ${errorText(e)}\n\nPlease make sure the LUMORA browser extension is installed and active.`,
    );
  }
}

const nonBlank = (text: unknown): text is string => typeof text === "string" && text.trim() !== "";

function logFailure(what: string, error: unknown) {
  console.error(what, errorText(error));
}

export function NoteView({ item, folders, folderName, onBack, onUpdate, onNotesRead, onDelete, onDeleteVideo }: NoteViewProps) {
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const id = item.id;
  // A meeting's transcript may already be here, asked by the window as it opened.
  const [earlyTranscript] = useState(() =>
    item.isMeeting ? earlyAnswerAtHand<string>("transcript_get", { lectureId: id }) : undefined,
  );
  const [transcript, setTranscript] = useState(
    () => item.transcript ?? cacheRead("transcript", id) ?? (nonBlank(earlyTranscript) ? earlyTranscript : ""),
  );
  const [summary, setSummary] = useState(() => item.summary ?? cacheRead("summary", id) ?? "");
  const [plainNotes, setPlainNotes] = useState(
    () => plainNoteText(item.content) || plainNoteText(cacheRead("draft", id) ?? ""),
  );
  const [flashcards, setFlashcards] = useState(0);
  const [questions, setQuestions] = useState(0);
  const [screenshots, setScreenshots] = useState<Screenshot[]>([]);
  const [search, setSearch] = useState("");
  const [generating, setGenerating] = useState(false);
  const [polishing, setPolishing] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [pdfOpen, setPdfOpen] = useState(false);
  const [shareOpen, setShareOpen] = useState(false);
  const [copied, copy] = useCopiedFlag();
  const editor = useRef<Editor | null>(null);
  const player = useRef<HTMLVideoElement | null>(null);
  const titleField = useRef<HTMLInputElement | null>(null);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  const live = useRef(true);
  const update = useRef(onUpdate);
  update.current = onUpdate;

  const later = useCallback((run: () => void, ms: number) => {
    timers.current.push(setTimeout(() => live.current && run(), ms));
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      timers.current.forEach(clearTimeout);
    };
  }, []);

  const material = hasStudyMaterial({ transcript, plainNotes, flashcards, questions });
  const tab = query.get("tab");
  const cardId = query.get("cardId");
  const quizId = query.get("quizId");
  const panelQuery = useMemo(() => ({ tab, cardId, quizId }), [tab, cardId, quizId]);
  const [panel, setPanel] = useState<Panel>(() => choosePanel(panelQuery, material, item.isMeeting, null));
  const opened = useRef(false);
  useEffect(() => {
    if (!opened.current) {
      opened.current = true;
      return;
    }
    setPanel((current) => choosePanel(panelQuery, material, item.isMeeting, current));
    // Only the address moves this effect; the material's changes are the next one's.
  }, [panelQuery]);
  const materialSeen = useRef(material);
  useEffect(() => {
    if (materialSeen.current === material) return;
    materialSeen.current = material;
    setPanel((current) => panelForMaterial(panelQuery, material, item.isMeeting, current));
  }, [material, panelQuery, item.isMeeting]);

  // The page's item changed its texts (a polish, a new summary): the view follows.
  useEffect(() => {
    if (item.transcript !== undefined) setTranscript(item.transcript);
  }, [item.transcript]);
  useEffect(() => {
    if (item.summary !== undefined) setSummary(item.summary);
  }, [item.summary]);

  // Stored notes replace the editor's document only while the editor is still empty: a local
  // draft wins, and the page keeps it.
  const takeStoredNotes = useCallback(
    (notes: unknown, force: boolean) => {
      onNotesRead();
      if (!nonBlank(notes)) return;
      const e = editor.current;
      const empty = e ? isEditorEmpty(e) : plainNoteText(item.content) === "";
      if (!force && !empty) return;
      setPlainNotes(plainNoteText(notes));
      update.current({ content: notes }, true);
      cacheWrite("draft", id, notes, true);
      if (e && !e.isDestroyed) e.commands.setContent(notes, { emitUpdate: false });
    },
    [id, item.content, onNotesRead],
  );

  // Loading at open.
  useEffect(() => {
    api
      .listFlashcards(id)
      .then((cards) => live.current && setFlashcards(Array.isArray(cards) ? cards.length : 0))
      .catch(() => {});
    api
      .listQuizQuestions(id)
      .then((list) => live.current && setQuestions(Array.isArray(list) ? list.length : 0))
      .catch(() => {});
    if (!item.isMeeting) return;
    if (transcript && transcript === earlyTranscript) {
      void takeEarly("transcript_get", { lectureId: id });
      update.current({ transcript });
    } else if (!transcript)
      (takeEarly<string>("transcript_get", { lectureId: id }) ?? api.getTranscript(id))
        .then((text) => {
          if (!live.current || !nonBlank(text)) return;
          setTranscript(text);
          update.current({ transcript: text });
        })
        .catch((e) => logFailure("Failed to load the transcript:", e));
    if (!summary)
      api
        .getSummary(id)
        .then((text) => {
          if (!live.current || !nonBlank(text)) return;
          setSummary(text);
          update.current({ summary: text });
        })
        .catch((e) => logFailure("Failed to load the summary:", e));
    api
      .getNotes(id)
      .then((notes) => live.current && takeStoredNotes(notes, false))
      .catch((e) => logFailure("Failed to load the notes:", e));
    api
      .getScreenshots(id)
      .then((shots) => live.current && setScreenshots(Array.isArray(shots) ? shots : []))
      .catch((e) => logFailure("Failed to load the screenshots:", e));
    // Once per opened item; the view is built anew for another item.
  }, [id]);

  const refresh = useCallback(async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      if (item.isMeeting) {
        const [text, sum, notes] = await Promise.all([
          api.getTranscript(id).catch(() => null),
          api.getSummary(id).catch(() => null),
          api.getNotes(id).catch(() => null),
        ]);
        if (!live.current) return;
        if (nonBlank(text)) {
          setTranscript(text);
          cacheWrite("transcript", id, text, true);
          update.current({ transcript: text });
        }
        if (nonBlank(sum)) {
          setSummary(sum);
          cacheWrite("summary", id, sum, true);
          update.current({ summary: sum });
        }
        if (notes !== null) takeStoredNotes(notes, true);
      } else {
        const notes = (await api.getWorkspaceNotes()) as WorkspaceNote[];
        const note = (Array.isArray(notes) ? notes : []).find((n) => String(n.id) === id);
        if (note && live.current) {
          const content = note.content ?? "";
          editor.current?.commands.setContent(content, { emitUpdate: false });
          setPlainNotes(plainNoteText(content));
          const sum = cacheRead("summary", id) ?? item.summary ?? "";
          const text = cacheRead("transcript", id) ?? item.transcript ?? "";
          setSummary(sum);
          setTranscript(text);
          update.current(
            {
              title: note.title ?? "",
              content,
              summary: sum,
              transcript: text,
              tags: Array.isArray(note.tags) ? (note.tags as string[]) : [],
            },
            true,
          );
        }
      }
    } catch (e) {
      logFailure("Failed to refresh note:", e);
    } finally {
      later(() => setRefreshing(false), kRefreshSettleMs);
    }
  }, [refreshing, item.isMeeting, item.summary, item.transcript, id, takeStoredNotes, later]);

  const jump = useCallback(
    (text: string) => {
      const seconds = jumpSeconds(text);
      if (seconds === null) return;
      setPanel("transcript");
      if (transcript.trim()) setSearch(text);
      later(() => {
        const video = player.current;
        if (!video) return;
        video.currentTime = seconds;
        video.play().catch(() => {});
        video.scrollIntoView({ behavior: "smooth", block: "center" });
      }, kJumpDelayMs);
    },
    [transcript, later],
  );

  const generate = useCallback(async () => {
    const source = transcript.trim() ? transcript : (editor.current?.getText() ?? plainNotes);
    if (!source.trim() || generating) return;
    setGenerating(true);
    try {
      const answer = item.isMeeting
        ? await api.generateMultimodalSummary(id, summaryRequest(item.title, source), kSummaryInstruction)
        : await api.sendGlobalMemoryChat(noteSummaryPrompt(item.title, source), []);
      const text = typeof answer === "string" ? answer : String(answer ?? "");
      cacheWrite("summary", id, text, false);
      update.current({ summary: text });
      if (live.current) {
        setSummary(text);
        setPanel("summary");
      }
    } catch (e) {
      logFailure("Failed to generate summary", e);
    } finally {
      if (live.current) setGenerating(false);
    }
  }, [transcript, plainNotes, generating, item.isMeeting, item.title, id]);

  const polish = useCallback(async () => {
    if (polishing || !transcript.trim()) return;
    setPolishing(true);
    try {
      const answer = await api.sendGlobalMemoryChat(polishPrompt(transcript), []);
      if (nonBlank(answer)) {
        cacheWrite("transcript", id, answer, false);
        update.current({ transcript: answer });
        if (live.current) setTranscript(answer);
      }
    } catch (e) {
      logFailure("Failed to polish transcript", e);
    } finally {
      if (live.current) setPolishing(false);
    }
  }, [polishing, transcript, id]);

  const insertIntoNotes = useCallback((text: string) => {
    const e = editor.current;
    if (!e) return;
    insertText(e, text);
    setPanel("notes");
  }, []);

  const deleteScreenshot = useCallback(async (shot: Screenshot) => {
    if (!(await showConfirm("Delete this screenshot?"))) return;
    setScreenshots((list) => list.filter((s) => s.id !== shot.id));
    api.deleteScreenshot(shot.id).catch((e) => logFailure("Failed to delete the screenshot:", e));
  }, []);

  const recordFromTranscript = useCallback(() => {
    if (item.videoPath && buildConfig.webRecorderUrl) void openExternal(buildConfig.webRecorderUrl);
    else void startRecording();
  }, [item.videoPath]);

  const rename = () => {
    setPanel("notes");
    later(() => {
      titleField.current?.focus();
      titleField.current?.select();
    }, kRenameFocusMs);
  };

  const confirmDelete = async () => {
    if (await showConfirm("Are you sure you want to delete this?")) onDelete();
  };
  const confirmDeleteVideo = async () => {
    if (await showConfirm("Are you sure you want to delete the video? Your notes and transcript will be kept.")) onDeleteVideo();
  };

  const copyMarkdown = () => copy(noteMarkdown(item.title, item.content));
  const back = () => (onBack ? onBack() : navigate("/"));
  const onEditor = useCallback((e: Editor | null) => {
    editor.current = e;
  }, []);
  const shownPanel: Panel = panel === "study" && !material ? (item.isMeeting ? "summary" : "notes") : panel;

  const dot = (tab: Panel) => {
    if (tab === "summary" && summary.trim()) return "bg-[var(--accent)]";
    if (tab === "transcript" && transcript.trim()) return "bg-[var(--accent)]";
    if (tab === "study" && (flashcards > 0 || questions > 0)) return "bg-yellow-400";
    return null;
  };

  return (
    <div className="flex h-full flex-col" data-testid="note-view" data-item-id={id}>
      <ViewHeader
        panel={shownPanel}
        onPanel={setPanel}
        material={material}
        dot={dot}
        pinned={item.isPinned}
        hasVideo={Boolean(item.videoPath)}
        refreshing={refreshing}
        copied={copied}
        onBack={back}
        onRecord={() => void startRecording()}
        onRefresh={() => void refresh()}
        onCopyMarkdown={copyMarkdown}
        onPdf={() => setPdfOpen(true)}
        onShare={() => setShareOpen(true)}
        onBookmark={() => onUpdate({ isPinned: !item.isPinned })}
        onRename={rename}
        onDelete={() => void confirmDelete()}
        onDeleteVideo={() => void confirmDeleteVideo()}
      />

      <div className="relative min-h-0 flex-1">
        <div className={cn("h-full overflow-y-auto", shownPanel !== "notes" && "hidden")} role="tabpanel" aria-label="Notes">
          <Suspense fallback={null}>
            <NoteEditor
              item={item}
              folders={folders}
              folderName={folderName}
              onUpdate={onUpdate}
              onPlainText={setPlainNotes}
              onEditor={onEditor}
              titleRef={titleField}
            />
          </Suspense>
        </div>
        {shownPanel === "summary" && (
          <div className="h-full overflow-y-auto" role="tabpanel" aria-label="Summary">
            <Suspense fallback={null}>
              <SummaryPanel summary={summary} generating={generating} onGenerate={() => void generate()} onInsert={insertIntoNotes} onJump={jump} />
            </Suspense>
          </div>
        )}
        {shownPanel === "transcript" && (
          <div className="h-full" role="tabpanel" aria-label="Transcript">
            <TranscriptPanel
              item={item}
              transcript={transcript}
              search={search}
              onSearch={setSearch}
              screenshots={screenshots}
              onDeleteScreenshot={(shot) => void deleteScreenshot(shot)}
              refreshing={refreshing}
              generating={generating}
              polishing={polishing}
              onRefresh={() => void refresh()}
              onGenerate={() => void generate()}
              onPolish={() => void polish()}
              onRecord={recordFromTranscript}
              playerRef={player}
            />
          </div>
        )}
        {shownPanel === "study" && (
          <div className="h-full overflow-y-auto p-6" role="tabpanel" aria-label="Study">
            <StudyPanel
              item={item}
              transcript={transcript}
              plainNotes={plainNotes}
              onCounts={(cards, quiz) => {
                setFlashcards(cards);
                setQuestions(quiz);
              }}
            />
          </div>
        )}
        {shownPanel === "chat" && (
          <div className="h-full overflow-y-auto p-6" role="tabpanel" aria-label="Chat">
            <ChatPanel item={item} transcript={transcript} summary={summary} plainNotes={plainNotes} onInsert={insertIntoNotes} />
          </div>
        )}
      </div>

      <PdfExportDialog
        open={pdfOpen}
        onClose={() => setPdfOpen(false)}
        item={item}
        folderName={folderName}
        summary={summary}
        transcript={transcript}
        screenshots={screenshots}
      />
      <ShareDialog
        open={shareOpen}
        onClose={() => setShareOpen(false)}
        itemId={id}
        title={item.title || "Untitled Note"}
        summary={shareSummary(summary, item.content)}
        transcript={transcript}
        actionItems={shareActionItems(item.content, summary)}
        decisions={[]}
        questions={[]}
      />
    </div>
  );
}
