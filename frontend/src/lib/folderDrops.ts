// What a drag over the folder tree carries. A folder row sets the folder type and the
// plain-text form together; the library sets lecture ids, the calendar an event.
export const kFolderType = "application/x-folder-id";
export const kLecturesType = "application/x-lecture-ids";
export const kEventType = "application/x-calendar-event";

export type Dropped =
  | { kind: "folder"; id: string }
  | { kind: "lectures"; ids: string[] }
  | { kind: "event"; event: { title?: string } & Record<string, unknown> }
  | null;

function lectureIds(text: string): string[] | null {
  try {
    const list = JSON.parse(text) as unknown;
    return Array.isArray(list) && list.every((x) => typeof x === "string") && list.length > 0 ? (list as string[]) : null;
  } catch {
    return null;
  }
}

// Reads a drop: the folder first, then lectures, then a calendar event.
export function readDrop(get: (type: string) => string): Dropped {
  const text = get("text/plain") ?? "";
  const folder = get(kFolderType) || (text.startsWith("folder:") ? text.slice(7) : "");
  if (folder) return { kind: "folder", id: folder };
  const ids = lectureIds(get(kLecturesType) || (text.startsWith("lectures:") ? text.slice(9) : ""));
  if (ids) return { kind: "lectures", ids };
  const eventText = get(kEventType);
  if (eventText) {
    try {
      const event = JSON.parse(eventText) as unknown;
      if (event && typeof event === "object") return { kind: "event", event: event as { title?: string } };
    } catch {
      // not an event
    }
  }
  return null;
}

// Whether a row accepts a drag of these types (the data itself is readable only at the drop).
export function rowAccepts(types: readonly string[], depth: number): boolean {
  if (types.includes(kFolderType)) return depth === 0;
  return types.includes(kLecturesType) || types.includes(kEventType) || types.includes("text/plain");
}

// The root area accepts a folder or plain text as a move.
export function rootAccepts(types: readonly string[]): boolean {
  return types.includes(kFolderType) || types.includes("text/plain") || types.includes(kLecturesType) || types.includes(kEventType);
}

// An icon keeps its first 2 UTF-16 code units.
export const iconOf = (text: string) => text.slice(0, 2);
