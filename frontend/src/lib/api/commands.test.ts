import { beforeEach, describe, expect, it } from "vitest";
import { fakeTransport, type FakeTransport } from "../../test/fakeTransport";
import { readListing, typeMismatch, type Param } from "../../test/golden";
import { api } from ".";
import { commands, kCommandsWithoutBackEnd } from "./commands";

const listing = readListing();
const noBackEnd = new Set<string>(kCommandsWithoutBackEnd);

// Calls a row's function with a placeholder for every parameter and answers what it sent.
async function sendWithEveryParameter(t: FakeTransport, name: keyof typeof commands) {
  const row = commands[name];
  const params = Array.from({ length: row.build.length }, (_, i) => `p${i}`);
  t.sent = [];
  t.on(row.cmd, null);
  await (api[name] as (...p: unknown[]) => Promise<unknown>)(...params);
  expect(t.sent).toHaveLength(1);
  return t.sent[0];
}

function checkKeys(where: string, sent: Record<string, unknown>, declared: Param[]) {
  const names = new Set(declared.map((p) => p.name));
  for (const key of Object.keys(sent)) expect(names.has(key), `${where}: unknown key ${key}`).toBe(true);
  for (const p of declared) if (!p.optional) expect(sent, `${where}: required key ${p.name}`).toHaveProperty(p.name);
}

// A caller's value as `sendWithEveryParameter` passes it; anything else in the message is
// the row's own and must have the declared type.
const isPlaceholder = (v: unknown) => typeof v === "string" && /^p\d+$/.test(v);

function checkTypes(where: string, sent: Record<string, unknown>, declared: Param[]) {
  for (const p of declared)
    if (p.name in sent) expect(typeMismatch(listing, sent[p.name], p.type, isPlaceholder), `${where}.${p.name}`).toBeNull();
}

describe("command table", () => {
  let t: FakeTransport;
  beforeEach(() => {
    t = fakeTransport();
  });

  it("names only commands of the program, except the rows known to have none yet", () => {
    for (const [name, row] of Object.entries(commands)) {
      if (noBackEnd.has(row.cmd)) continue;
      expect(listing.commands.has(row.cmd), `${name} -> ${row.cmd}`).toBe(true);
    }
    // When one of them lands, its row joins the checks below.
    for (const cmd of noBackEnd) expect(listing.commands.has(cmd), cmd).toBe(false);
  });

  it("sends declared arguments only, every required one, and records with their own fields", async () => {
    for (const name of Object.keys(commands) as Array<keyof typeof commands>) {
      const row = commands[name];
      if (noBackEnd.has(row.cmd)) continue;
      const declared = listing.commands.get(row.cmd)!;
      const { cmd, args } = await sendWithEveryParameter(t, name);
      expect(cmd).toBe(row.cmd);
      checkKeys(name, args, declared);
      checkTypes(name, args, declared);
      // A record the function builds itself: its keys are the record's fields.
      for (const p of declared) {
        const value = args[p.name];
        const record = listing.records.get(p.type.replace(/^optional<(.*)>$/, "$1"));
        if (record && value && typeof value === "object" && !Array.isArray(value))
          checkKeys(`${name}.${p.name}`, value as Record<string, unknown>, record);
      }
    }
  });

  it.each([
    ["a number where a string is declared", 6, "string", "6 is not a string"],
    ["a text where a bool is declared", "yes", "optional<bool>", '"yes" is not a bool'],
    ["a fraction where an integer is declared", [1.5], "list<i64>", "1.5 is not an integer"],
    ["a record field of the wrong type", { level: "ERROR", module: "M", message: 7 }, "LogInput", "LogInput.message: 7 is not a string"],
    ["an unknown member of an enumeration", "newest-first", "SearchSort", '"newest-first" is not one of SearchSort'],
    ["a record that fits", { level: "ERROR", module: "M", message: "m" }, "LogInput", null],
    ["null for an optional", null, "optional<list<string>>", null],
  ])("the type check finds %s", (_, value, type, problem) => {
    expect(typeMismatch(listing, value, type)).toBe(problem);
  });

  it.each([
    ["listLectures()", () => api.listLectures(), "lectures_list", {}],
    ["lockFolder", () => api.lockFolder("f", "1234"), "lock_folder", { id: "f", password: "1234" }],
    ["unlockFolder", () => api.unlockFolder("f", "1234"), "unlock_folder", { id: "f", password: "1234" }],
    [
      "universalSearch without a cursor",
      () => api.universalSearch("q", {}, "relevance", 5),
      "universal_search",
      { query: "q", filters: {}, sort: "relevance", limitPerType: 5 },
    ],
    [
      "updateFolder leaves out what is not changed",
      () => api.updateFolder("f", "Name"),
      "update_folder",
      { id: "f", input: { name: "Name" } },
    ],
    ["moveLectures to no folder", () => api.moveLectures(["a"], null), "move_lectures", { lectureIds: ["a"], targetFolderId: null }],
    ["writeLog", () => api.writeLog("ERROR", "M", "m"), "logger_write", { input: { level: "ERROR", module: "M", message: "m" } }],
  ])("%s sends exactly its arguments", async (_, call, cmd, args) => {
    t.on(cmd, null);
    await call();
    expect(t.sent).toEqual([{ cmd, args }]);
  });

  it("passes the program's answer and its refusal text through unchanged", async () => {
    t.on("unlock_folder", false);
    await expect(api.unlockFolder("f", "x")).resolves.toBe(false);
    t.on("folders_list", () => {
      throw "Internal error: not implemented: folders_list";
    });
    await expect(api.listFolders()).rejects.toBe("Internal error: not implemented: folders_list");
  });
});
