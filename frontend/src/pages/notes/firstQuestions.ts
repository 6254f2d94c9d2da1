// What the notes workspace asks first when the window opens on it: the entry module asks these
// before the page has loaded (../../lib/bridge/early), and the page takes the answers. The three
// lists always; for an item in the address whose transcript this window keeps no copy of, its
// transcript too (asked of the program for any item: a workspace note's answer is empty).
import { isFlagSet, storageKeys } from "../../lib/storage";
import { signedIn } from "../library/firstList";
import { cacheRead } from "./cache";

export type Question = [cmd: string, args: Record<string, unknown>];

export function notesFirstQuestions(pathname: string, search: string): Question[] {
  if (pathname !== "/notes" && pathname !== "/notes/") return [];
  if (!signedIn() || isFlagSet(storageKeys.needsStorageSetup)) return [];
  const questions: Question[] = [
    ["get_workspace_notes", {}],
    ["folders_list", {}],
    ["lectures_list", {}],
  ];
  const noteId = new URLSearchParams(search).get("noteId");
  if (noteId && cacheRead("transcript", noteId) === null) questions.push(["transcript_get", { lectureId: noteId }]);
  return questions;
}
