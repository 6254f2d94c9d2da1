import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, type FakeTransport } from "../test/fakeTransport";
import { kCompanionSettingsKey, useCompanionStore } from "./companion";
import { contactEmail, issueTitleAndBody, kFeedbackEmailKey, webhookMessage } from "./feedback";

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("feedback", () => {
  const form = { category: "bug" as const, rating: "love" as const, message: "", email: "", includeDiagnostics: true };
  const diagnostics = {
    appVersion: "1.0.0",
    platform: "Linux x86_64",
    screenResolution: "1280x800",
    timezone: "UTC",
    currentPath: "/settings?tab=feedback",
    timestamp: "2026-07-25T10:00:00.000Z",
  };

  it.each([
    ["x".repeat(100), `[BUG] ${"x".repeat(100)}`],
    ["x".repeat(101), `[BUG] ${"x".repeat(100)}...`],
    ["line one\nline two", "[BUG] line one line two"],
  ])("embed title of a %#", (message, title) => {
    expect(webhookMessage({ ...form, message }, diagnostics).embeds[0].title).toBe(title);
  });

  it("sends three fields without diagnostics and seven with them; a guest address is sent, not kept", () => {
    const guest = webhookMessage({ ...form, message: "m", email: " guest@lumora.local ", includeDiagnostics: false }, diagnostics);
    expect(guest.embeds[0].fields).toEqual([
      { name: "Category", value: "🐛 Bug Report", inline: true },
      { name: "Sentiment", value: "🤩 Loving it", inline: true },
      { name: "Contact Email", value: "`guest@lumora.local`", inline: true },
    ]);
    expect(webhookMessage({ ...form, message: "m" }, diagnostics).embeds[0].fields.at(-1)).toEqual({
      name: "Context Route",
      value: "`/settings?tab=feedback`",
      inline: false,
    });
  });

  it("titles the issue by its first line, or as a community submission", () => {
    expect(issueTitleAndBody({ ...form, message: " \n " }, diagnostics).title).toBe("[Bug] Community Submission");
    expect(issueTitleAndBody({ ...form, message: "\nsecond line\nthird" }, diagnostics).title).toBe("[Bug] second line");
    const { title, body } = issueTitleAndBody({ ...form, category: "general", message: "Great app", includeDiagnostics: false }, diagnostics);
    expect(title).toBe("[Feedback] Great app");
    expect(body).not.toContain("Environment & Diagnostics");
  });

  it.each([
    ["the user's real address", "ada@example.org", "cal@example.org", "stored@example.org", "ada@example.org"],
    ["a guest user: the calendar's", "guest@lumora.local", "cal@example.org", "stored@example.org", "cal@example.org"],
    ["then the address typed last time", null, "Google Calendar User", "stored@example.org", "stored@example.org"],
    ["never a placeholder", null, null, "x@lumora.local", ""],
  ])("contact address: %s", (_, user, calendar, stored, expected) => {
    localStorage.setItem(kFeedbackEmailKey, stored);
    expect(contactEmail(user, calendar)).toBe(expected);
  });
});

describe("companion settings", () => {
  it("writes the whole record at every change", () => {
    useCompanionStore.getState().setPetSize(84);
    useCompanionStore.getState().toggleTuckedAway();
    expect(JSON.parse(localStorage.getItem(kCompanionSettingsKey)!)).toEqual({
      selectedPetId: "codex",
      petSize: 84,
      isTuckedAway: true,
      hidePet: false,
    });
    expect(t.sent).toEqual([]);
  });
});
