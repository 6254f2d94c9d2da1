// The details of the one selected lecture: title, place, metadata and tags. Edits show at
// once; 500 ms after the last one a single `lectures_update` carries every changed field
// (and the pending change is sent at once when the dialog closes or the selection moves on).
import { Plus, Sparkles, Tag as TagIcon, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { api, type FolderTreeNode, type Lecture } from "../../lib/api";
import { localDateTime } from "../../lib/dates";
import { errorText } from "../../lib/errors";

export const kSaveDelayMs = 500;

const kFields = [
  ["course", "Course..."],
  ["teacher", "Teacher..."],
  ["subject", "Subject..."],
  ["semester", "Semester..."],
] as const;

type Editable = "title" | "course" | "teacher" | "subject" | "semester";

// The folder's name anywhere in the tree.
export function folderNameIn(tree: FolderTreeNode[], id: string | null | undefined): string | null {
  if (!id) return null;
  for (const node of tree) {
    if (node.folder.id === id) return node.folder.name;
    const below = folderNameIn(node.children ?? [], id);
    if (below) return below;
  }
  return null;
}

// The first lines of a stored summary as plain text: headings, emphasis and list marks dropped.
export function summaryOpening(markdown: string, lines = 3): string[] {
  return markdown
    .split("\n")
    .map((line) =>
      line
        .replace(/^\s*(#{1,6}\s+|[-*+]\s+|\d+\.\s+|>\s*)/, "")
        .replace(/[*_`]+/g, "")
        .trim(),
    )
    .filter((line) => line !== "")
    .slice(0, lines);
}

function SummaryOpening({ lectureId }: { lectureId: string }) {
  const [lines, setLines] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    api
      .getSummary(lectureId)
      .then((summary) => live && setLines(summaryOpening(summary ?? "")))
      .catch((e) => {
        console.error("Failed to load the summary:", errorText(e));
        if (live) setLines([]);
      });
    return () => {
      live = false;
    };
  }, [lectureId]);
  if (lines === null) return <span className="text-muted-foreground">Loading…</span>;
  if (lines.length === 0)
    return <span className="text-muted-foreground">Open the lecture and use the AI Workspace to generate a summary.</span>;
  return (
    <div className="flex flex-col gap-1 text-[var(--text-secondary)]" data-testid="summary-opening">
      {lines.map((line, i) => (
        <p key={i} className="line-clamp-2">
          {line}
        </p>
      ))}
    </div>
  );
}

export function LectureDetailsDialog({
  lecture,
  folderTree,
  onClose,
  reload,
}: {
  lecture: Lecture;
  folderTree: FolderTreeNode[];
  onClose: () => void;
  reload: () => Promise<void>;
}) {
  const [draft, setDraft] = useState<Record<Editable, string>>(() => ({
    title: lecture.title ?? "",
    course: lecture.course ?? "",
    teacher: lecture.teacher ?? "",
    subject: lecture.subject ?? "",
    semester: lecture.semester ?? "",
  }));
  const [tags, setTags] = useState<string[]>(lecture.tags ?? []);
  const [known, setKnown] = useState<string[]>([]);
  const [newTag, setNewTag] = useState("");
  const pending = useRef<Partial<Record<Editable, string>>>({});
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const patch = pending.current;
    pending.current = {};
    if (Object.keys(patch).length === 0) return;
    api
      .updateLecture({ id: lecture.id, ...patch })
      .then(() => reload())
      .catch((e) => console.error("Failed to save the lecture:", errorText(e)));
  }, [lecture.id, reload]);

  // A close, or another lecture, sends what is still pending.
  useEffect(() => flush, [flush]);

  const loadKnownTags = useCallback(() => {
    api
      .listTags()
      .then((list) => setKnown(list.map((t) => t.name)))
      .catch(() => {});
  }, []);
  useEffect(loadKnownTags, [loadKnownTags]);

  const edit = (field: Editable, value: string) => {
    setDraft((d) => ({ ...d, [field]: value }));
    pending.current = { ...pending.current, [field]: value };
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, kSaveDelayMs);
  };

  const addTag = async () => {
    const name = newTag;
    if (!name.trim() || tags.includes(name)) return;
    try {
      await api.addTagToLecture(lecture.id, name);
      setTags((t) => [...t, name]);
      setNewTag("");
      await reload();
      loadKnownTags();
    } catch (e) {
      console.error("Failed to add the tag:", errorText(e));
    }
  };

  const removeTag = async (name: string) => {
    try {
      await api.removeTagFromLecture(lecture.id, name);
      setTags((t) => t.filter((x) => x !== name));
      await reload();
    } catch (e) {
      console.error("Failed to remove the tag:", errorText(e));
    }
  };

  return (
    <Dialog open onClose={onClose} label="Lecture Details">
      <div className="flex items-start justify-between border-b border-border p-5">
        <div>
          <h3 className="text-lg font-semibold">Lecture Details</h3>
          <p className="text-sm text-muted-foreground">Edit properties, metadata, and tags</p>
        </div>
        <button aria-label="Close" onClick={onClose} className="text-muted-foreground hover:text-foreground">
          <X className="size-5" />
        </button>
      </div>
      <div className="flex flex-col gap-4 overflow-y-auto p-5 text-sm">
        <label className="flex flex-col gap-1">
          <span className="font-medium">Title</span>
          <input className="input-field" placeholder="Lecture Title" value={draft.title} onChange={(e) => edit("title", e.target.value)} />
        </label>
        <div className="flex flex-col gap-1">
          <span className="font-medium">Location</span>
          <span className="text-muted-foreground" data-testid="details-location">
            {folderNameIn(folderTree, lecture.folderId) ?? "All Notes (Root)"}
          </span>
        </div>
        <div className="flex flex-col gap-1">
          <span className="font-medium">Metadata</span>
          <div className="grid grid-cols-2 gap-2">
            {kFields.map(([field, placeholder]) => (
              <input
                key={field}
                className="input-field"
                aria-label={placeholder.replace("...", "")}
                placeholder={placeholder}
                value={draft[field]}
                onChange={(e) => edit(field, e.target.value)}
              />
            ))}
          </div>
        </div>
        <div className="flex flex-col gap-2">
          <span className="font-medium">Tags</span>
          <div className="flex flex-wrap gap-1.5">
            {tags.length === 0 ? (
              <span className="text-muted-foreground">No tags added yet.</span>
            ) : (
              tags.map((tag) => (
                <span key={tag} className="badge flex items-center gap-1" data-testid="tag-chip">
                  <TagIcon className="size-3" /> {tag}
                  <button aria-label={`Remove tag ${tag}`} onClick={() => void removeTag(tag)}>
                    <X className="size-3" />
                  </button>
                </span>
              ))
            )}
          </div>
          <div className="flex gap-2">
            <input
              className="input-field flex-1"
              placeholder="Add a new tag..."
              list="known-tags"
              value={newTag}
              onChange={(e) => setNewTag(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void addTag();
                }
              }}
            />
            <datalist id="known-tags">
              {known.map((name) => (
                <option key={name} value={name} />
              ))}
            </datalist>
            <button className="btn btn-secondary" onClick={() => void addTag()}>
              <Plus className="size-4" /> ADD
            </button>
          </div>
        </div>
        <div className="flex flex-col gap-1">
          <span className="flex items-center gap-1.5 font-medium">
            <Sparkles className="size-4" /> AI Summary
          </span>
          <SummaryOpening lectureId={lecture.id} />
        </div>
      </div>
      <div className="flex justify-between border-t border-border px-5 py-3 text-xs text-muted-foreground">
        <span>Added: {localDateTime(lecture.createdAt)}</span>
        <span>Updated: {localDateTime(lecture.updatedAt)}</span>
      </div>
    </Dialog>
  );
}
