import { describe, expect, it } from "vitest";
import { linkTimes, timestampOf } from "../copilot/times";
import { addReferences, findReference, splitMarkers } from "./markers";
import { greetingName, groupConversations, parseScope, type Conversation } from "./scope";
import { applyChunk, applyFollowups, fromHistory, isForConversation, type ThreadMessage } from "./thread";

describe("scope", () => {
  it.each([
    ["library text", '"library"', "library"],
    ["folder", '{"folder":"f1"}', { folder: "f1" }],
    ["lecture", '{"lecture":"l9"}', { lecture: "l9" }],
    ["empty", "", "library"],
    ["broken JSON", '{"lecture":', "library"],
    ["object of another shape", '{"course":"x"}', "library"],
    ["id that is not text", '{"folder":7}', "library"],
  ])("%s", (_name, text, scope) => {
    expect(parseScope(text)).toEqual(scope);
  });

  it.each([
    [{ displayName: "ada lovelace", email: "x@y.z" }, "Ada lovelace"],
    [{ displayName: "", email: "grace.h@navy.mil" }, "Grace.h"],
    [{ displayName: null, email: null }, "Scholar"],
  ])("greets %o as %s", (user, name) => {
    expect(greetingName(user)).toBe(name);
  });

  it("groups pinned before recent, with the filter and a case-blind search", () => {
    const c = (id: string, title: string, isFavorite: boolean): Conversation => ({ id, title, isFavorite, scopeType: "library", scopeRefJson: "" });
    const list = [c("a", "Optics review", false), c("b", "OPTICS quiz", true), c("c", "History", true)];
    const ids = (g: { pinned: Conversation[]; recent: Conversation[] }) => [g.pinned.map((x) => x.id), g.recent.map((x) => x.id)];
    expect(ids(groupConversations(list, "all", ""))).toEqual([["b", "c"], ["a"]]);
    expect(ids(groupConversations(list, "all", "optics"))).toEqual([["b"], ["a"]]);
    expect(ids(groupConversations(list, "pinned", ""))).toEqual([["b", "c"], []]);
    expect(ids(groupConversations(list.slice(0, 1), "pinned", ""))).toEqual([[], []]);
  });
});

describe("citation markers", () => {
  it.each([
    ["a marker with brackets nearby", "See [1] and [REF:transcript:the wave] [sic].", [
      { kind: "text", text: "See [1] and " },
      { kind: "marker", refType: "transcript", key: "the wave" },
      { kind: "text", text: " [sic]." },
    ]],
    ["a key with colons, type without", "[REF:note:time: 12:30]x", [
      { kind: "marker", refType: "note", key: "time: 12:30" },
      { kind: "text", text: "x" },
    ]],
    ["an empty type is no marker", "[REF::x]", [{ kind: "text", text: "[REF::x]" }]],
    ["an unclosed marker stays text", "[REF:note:open", [{ kind: "text", text: "[REF:note:open" }]],
    ["two markers back to back", "[REF:a:1][REF:b:2]", [
      { kind: "marker", refType: "a", key: "1" },
      { kind: "marker", refType: "b", key: "2" },
    ]],
  ])("%s", (_name, text, pieces) => {
    expect(splitMarkers(text)).toEqual(pieces);
  });

  it("adds each type and excerpt once and finds a chip's reference by excerpt", () => {
    let refs = addReferences([], [{ refType: "transcript", value: "x" }, { refType: "transcript", value: "x" }]);
    refs = addReferences(refs, [{ refType: "note", value: "x" }, { refType: "transcript", value: "x" }, { refType: 3, value: "y" }]);
    expect(refs).toEqual([{ refType: "transcript", excerpt: "x" }, { refType: "note", excerpt: "x" }]);
    expect(findReference(refs, "x")).toEqual({ refType: "transcript", excerpt: "x" });
    expect(findReference(refs, "unmatched")).toBeUndefined();
  });
});

describe("thread events", () => {
  const user: ThreadMessage = { role: "user", content: "q", references: [] };

  it("joins chunks into one answer and starts a new one after a question", () => {
    let m = applyChunk([user], { chunk: "Hel", references: [{ refType: "note", value: "n" }] });
    m = applyChunk(m, { chunk: "lo", references: [{ refType: "note", value: "n" }] });
    expect(m).toEqual([user, { role: "model", content: "Hello", references: [{ refType: "note", excerpt: "n" }] }]);
    m = applyFollowups(m, { suggestions: ["Why?", 4] });
    expect(m.at(-1)?.suggestions).toEqual(["Why?"]);
    m = applyChunk([...m, user], { chunk: "Next" });
    expect(m.map((x) => x.content)).toEqual(["q", "Hello", "q", "Next"]);
    expect(applyFollowups([user], { suggestions: ["x"] })).toEqual([user]);
  });

  it.each([
    [{ chunk: "x" }, true],
    [{ chunk: "x", conversationId: "c1" }, true],
    [{ chunk: "x", conversationId: "c2" }, false],
    [{ chunk: "x", conversationId: null }, false],
  ])("%o belongs to c1: %s", (payload, yes) => {
    expect(isForConversation(payload, "c1")).toBe(yes);
  });

  it("reads stored roles, assistant as model", () => {
    expect(fromHistory([{ role: "assistant", content: "a" }, { role: "user", content: "b", references: [{ refType: "t", excerpt: "e" }] }]))
      .toEqual([{ role: "model", content: "a", references: [] }, { role: "user", content: "b", references: [{ refType: "t", excerpt: "e" }] }]);
    expect(fromHistory(null)).toEqual([]);
  });
});

describe("co-pilot times", () => {
  it.each([
    ["[12:34]", "[12:34](#timestamp-754000)"],
    ["at [1:02:03] then", "at [1:02:03](#timestamp-3723000) then"],
    ["[0:05] and [99:59]", "[0:05](#timestamp-5000) and [99:59](#timestamp-5999000)"],
    ["no [123:45] or [1:2]", "no [123:45] or [1:2]"],
    ["`[2:00]` too", "`[2:00](#timestamp-120000)` too"],
  ])("%s", (text, linked) => {
    expect(linkTimes(text)).toBe(linked);
  });

  it.each([
    ["#timestamp-754000", 754000],
    ["#timestamp-", null],
    ["https://x/#timestamp-5", null],
    [undefined, null],
  ])("%s seeks to %s", (href, ms) => {
    expect(timestampOf(href)).toBe(ms);
  });
});
