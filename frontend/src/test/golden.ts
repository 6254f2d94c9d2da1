// The program's listing of command signatures (tests/golden/commands.txt), parsed.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export interface Param {
  name: string;
  type: string;
  optional: boolean;
}

export interface Listing {
  commands: Map<string, Param[]>;
  records: Map<string, Param[]>;
  // Each enumeration's members; a member with a payload is written `name(type)`.
  enums: Map<string, string[]>;
}

function splitTop(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let current = "";
  for (const ch of text) {
    if (ch === "<" || ch === "{" || ch === "(") depth++;
    if (ch === ">" || ch === "}" || ch === ")") depth--;
    if (ch === "," && depth === 0) {
      parts.push(current.trim());
      current = "";
    } else current += ch;
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

function param(text: string): Param | null {
  const colon = text.indexOf(":");
  const name = text.slice(0, colon).replace(/\s*\(secret\)$/, "").trim();
  const type = text.slice(colon + 1).trim();
  if (type.startsWith("injected")) return null;
  return { name, type, optional: type.startsWith("optional<") };
}

export function readListing(): Listing {
  const path = resolve(process.cwd(), "../tests/golden/commands.txt");
  const commands = new Map<string, Param[]>();
  const records = new Map<string, Param[]>();
  const enums = new Map<string, string[]>();
  for (const line of readFileSync(path, "utf8").split("\n")) {
    const en = /^enum (\w+) \{ (.*) \}$/.exec(line);
    if (en) {
      enums.set(en[1], splitTop(en[2]));
      continue;
    }
    const rec = /^record (\w+)( with defaults)? \{ (.*) \}$/.exec(line);
    if (rec) {
      const fields = splitTop(rec[3]).map(param).filter((p): p is Param => p !== null);
      // Fields of a record with defaults may all be left out.
      records.set(rec[1], rec[2] ? fields.map((f) => ({ ...f, optional: true })) : fields);
      continue;
    }
    const cmd = /^([\w:|]+)\((.*)\)$/.exec(line);
    if (cmd) commands.set(cmd[1], splitTop(cmd[2]).map(param).filter((p): p is Param => p !== null));
  }
  return { commands, records, enums };
}

function inner(type: string, wrapper: string): string | null {
  return type.startsWith(`${wrapper}<`) && type.endsWith(">") ? type.slice(wrapper.length + 1, -1) : null;
}

// Why `value` cannot decode as the listing's `type` (null when it can). Values for which
// `isPlaceholder` answers true stand for a caller's value and fit any type.
export function typeMismatch(
  listing: Listing,
  value: unknown,
  type: string,
  isPlaceholder: (value: unknown) => boolean = () => false,
): string | null {
  if (isPlaceholder(value)) return null;
  const t = type.replace(/^secret /, "");
  const what = JSON.stringify(value);
  const optional = inner(t, "optional");
  if (optional !== null) return value === null || value === undefined ? null : typeMismatch(listing, value, optional, isPlaceholder);
  if (t === "json") return null;
  if (t === "string") return typeof value === "string" ? null : `${what} is not a string`;
  if (t === "bool") return typeof value === "boolean" ? null : `${what} is not a bool`;
  if (/^[iu](8|16|32|64)$/.test(t)) return Number.isInteger(value) ? null : `${what} is not an integer`;
  if (/^f(32|64)$/.test(t)) return typeof value === "number" ? null : `${what} is not a number`;
  const list = inner(t, "list");
  if (list !== null) {
    if (!Array.isArray(value)) return `${what} is not a list`;
    for (const item of value) {
      const bad = typeMismatch(listing, item, list, isPlaceholder);
      if (bad) return bad;
    }
    return null;
  }
  const map = inner(t, "map");
  if (map !== null) {
    if (!value || typeof value !== "object" || Array.isArray(value)) return `${what} is not a map`;
    const valueType = splitTop(map)[1];
    for (const item of Object.values(value)) {
      const bad = typeMismatch(listing, item, valueType, isPlaceholder);
      if (bad) return bad;
    }
    return null;
  }
  const pair = inner(t, "pair");
  if (pair !== null) {
    if (!Array.isArray(value) || value.length !== 2) return `${what} is not a pair`;
    const [a, b] = splitTop(pair);
    return typeMismatch(listing, value[0], a, isPlaceholder) ?? typeMismatch(listing, value[1], b, isPlaceholder);
  }
  const record = listing.records.get(t);
  if (record) {
    if (!value || typeof value !== "object" || Array.isArray(value)) return `${what} is not a ${t}`;
    const fields = value as Record<string, unknown>;
    for (const field of record) {
      const bad = field.name in fields ? typeMismatch(listing, fields[field.name], field.type, isPlaceholder) : null;
      if (bad) return `${t}.${field.name}: ${bad}`;
    }
    return null;
  }
  const members = listing.enums.get(t);
  if (members) {
    const plain = members.filter((m) => !m.includes("("));
    // A member with a payload arrives as an object; only the plain members are checked.
    if (typeof value === "string") return plain.includes(value) ? null : `${what} is not one of ${t}`;
    return value && typeof value === "object" ? null : `${what} is not a ${t}`;
  }
  return null;
}
