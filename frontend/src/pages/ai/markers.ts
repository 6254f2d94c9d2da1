// Citation markers in an answer ("[REF:transcript:the cited words]") and the references that
// arrive with the answer's chunks.
export interface Reference {
  refType: string;
  excerpt: string;
  id?: string;
  lectureId?: string;
}

export type Piece = { kind: "text"; text: string } | { kind: "marker"; refType: string; key: string };

const kMarker = /\[REF:([^:\]]+):([^\]]+)\]/g;

// The answer cut at its markers, in order; empty text between markers is dropped.
export function splitMarkers(content: string): Piece[] {
  const pieces: Piece[] = [];
  let last = 0;
  for (const m of content.matchAll(kMarker)) {
    if (m.index > last) pieces.push({ kind: "text", text: content.slice(last, m.index) });
    pieces.push({ kind: "marker", refType: m[1], key: m[2] });
    last = m.index + m[0].length;
  }
  if (last < content.length) pieces.push({ kind: "text", text: content.slice(last) });
  return pieces;
}

// The references with the incoming ones added, each type and excerpt once.
export function addReferences(known: Reference[], incoming: Array<{ refType?: unknown; value?: unknown }>): Reference[] {
  const out = [...known];
  for (const r of incoming) {
    if (typeof r?.refType !== "string" || typeof r?.value !== "string") continue;
    if (out.some((k) => k.refType === r.refType && k.excerpt === r.value)) continue;
    out.push({ refType: r.refType, excerpt: r.value });
  }
  return out;
}

export function findReference(references: Reference[], key: string): Reference | undefined {
  return references.find((r) => r.excerpt === key);
}
