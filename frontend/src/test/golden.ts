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
  for (const line of readFileSync(path, "utf8").split("\n")) {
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
  return { commands, records };
}
