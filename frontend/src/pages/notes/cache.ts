// The notes workspace's local copies: an item's summary ("summary_" + id), transcript
// ("transcript_" + id) and notes draft ("user_notes_draft_" + id), kept in the webview's local
// storage within a budget: at most 512 KiB per entry and 3 MiB for all of them together
// (counted as the text's UTF-16 length × 2), tracked in one index key in write order.
//
// A write that would pass the total first makes room by removing the least recently written
// copies that the program also holds (`held`: a meeting's summary or transcript as fetched,
// a draft whose save the program acknowledged). Copies that exist only here (a workspace
// note's summary and transcript, a polished transcript, a draft not yet saved) are never
// removed to make room; when one cannot be kept it stays in the page's state, the stale copy
// is removed, and the failure is logged once per key. A missing copy reads as absent, so the
// item view falls back to what the program holds.
import { getItem, listKeys, removeItem, setItem } from "../../lib/storage";

export type CacheKind = "summary" | "transcript" | "draft";

export const kCachePrefixes: Record<CacheKind, string> = {
  summary: "summary_",
  transcript: "transcript_",
  draft: "user_notes_draft_",
};

export const kCacheIndexKey = "lumora_notes_cache_index";
export const kEntryLimitBytes = 512 * 1024;
export const kTotalLimitBytes = 3 * 1024 * 1024;

interface Entry {
  key: string;
  bytes: number;
  held: boolean;
}

const warned = new Set<string>();

export function cacheKey(kind: CacheKind, id: string): string {
  return kCachePrefixes[kind] + id;
}

const bytesOf = (value: string) => value.length * 2;

function isCacheKey(key: string): boolean {
  return Object.values(kCachePrefixes).some((p) => key.startsWith(p));
}

function validEntry(e: unknown): e is Entry {
  if (typeof e !== "object" || e === null) return false;
  const r = e as Record<string, unknown>;
  return typeof r.key === "string" && typeof r.bytes === "number" && typeof r.held === "boolean";
}

// The index, oldest write first. Without a readable one, the copies present are taken as
// local-only (never removed to make room), in no particular order.
function readIndex(): Entry[] {
  const text = getItem(kCacheIndexKey);
  if (text !== null) {
    try {
      const parsed: unknown = JSON.parse(text);
      if (Array.isArray(parsed) && parsed.every(validEntry)) return parsed;
    } catch {
      // rebuilt below
    }
  }
  const entries: Entry[] = [];
  for (const key of listKeys()) {
    if (!isCacheKey(key)) continue;
    const value = getItem(key);
    if (value !== null) entries.push({ key, bytes: bytesOf(value), held: false });
  }
  return entries;
}

// Removes the oldest held copy; false when none is left.
function evictOne(index: Entry[]): boolean {
  const at = index.findIndex((e) => e.held);
  if (at < 0) return false;
  removeItem(index[at].key);
  index.splice(at, 1);
  return true;
}

// Writes the key, removing held copies while the storage refuses it for lack of room.
function setWithRoom(key: string, value: string, index: Entry[]): boolean {
  while (!setItem(key, value)) if (!evictOne(index)) return false;
  return true;
}

function saveIndex(index: Entry[]) {
  setWithRoom(kCacheIndexKey, JSON.stringify(index), index);
}

function refuse(key: string, held: boolean, index: Entry[], why: string): false {
  removeItem(key);
  saveIndex(index);
  if (!held && !warned.has(key)) {
    warned.add(key);
    console.warn(`The local copy ${key} is not kept (${why}); it stays on this page only.`);
  }
  return false;
}

// Keeps `value` under the kind's key; false when it could not be kept (the old copy is gone
// then too, so a stale copy is never read).
export function cacheWrite(kind: CacheKind, id: string, value: string, held: boolean): boolean {
  const key = cacheKey(kind, id);
  const bytes = bytesOf(value);
  const index = readIndex().filter((e) => e.key !== key);
  if (bytes > kEntryLimitBytes) return refuse(key, held, index, "larger than 512 KiB");
  let total = index.reduce((sum, e) => sum + e.bytes, 0);
  while (total + bytes > kTotalLimitBytes) {
    const oldest = index.find((e) => e.held);
    if (!oldest) return refuse(key, held, index, "the 3 MiB of local copies are taken");
    total -= oldest.bytes;
    evictOne(index);
  }
  if (!setWithRoom(key, value, index)) return refuse(key, held, index, "the storage is full");
  index.push({ key, bytes, held });
  saveIndex(index);
  return true;
}

export function cacheRead(kind: CacheKind, id: string): string | null {
  return getItem(cacheKey(kind, id));
}

// The program acknowledged a save of `value`: when that is still the copy kept, it may make
// room for others from now on.
export function cacheMarkHeld(kind: CacheKind, id: string, value: string): void {
  const key = cacheKey(kind, id);
  if (getItem(key) !== value) return;
  const index = readIndex();
  const entry = index.find((e) => e.key === key);
  if (!entry || entry.held) return;
  entry.held = true;
  saveIndex(index);
}

export function cacheRemove(kind: CacheKind, id: string): void {
  const key = cacheKey(kind, id);
  removeItem(key);
  const index = readIndex();
  const rest = index.filter((e) => e.key !== key);
  if (rest.length !== index.length) saveIndex(rest);
}

export const localCopies = {
  draft: (id: string) => cacheRead("draft", id),
  summary: (id: string) => cacheRead("summary", id),
  transcript: (id: string) => cacheRead("transcript", id),
};

// Tests only.
export function resetCacheWarnings() {
  warned.clear();
}
