import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, type FakeTransport } from "../test/fakeTransport";
import {
  findImminentMeeting,
  mergeFetchedEvents,
  parseEventDateTime,
  parseIcalFeed,
  type CalendarEvent,
} from "./calendar";
import { kCompanionSettingsKey, useCompanionStore } from "./companion";
import { contactEmail, issueTitleAndBody, kFeedbackEmailKey, webhookMessage } from "./feedback";

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("calendar", () => {
  it("reads an iCal feed: UTC times, escapes, meeting links and defaults", () => {
    const now = new Date(2026, 6, 1, 9);
    const feed = [
      "BEGIN:VCALENDAR",
      "BEGIN:VEVENT",
      "DTSTART;TZID=Europe/Berlin:20260725T140000",
      "summary:Operating Systems Exam\\, final",
      "DESCRIPTION:Room 4\\nbring pens\\, paper",
      "LOCATION:https://meet.google.com/abc-defg-hij",
      "END:VEVENT",
      "BEGIN:VEVENT",
      "DTSTART;VALUE=DATE:20260726",
      "END:VEVENT",
      "END:VCALENDAR",
    ].join("\r\n");
    const [exam, allDay] = parseIcalFeed(feed, now);
    const start = new Date(Date.UTC(2026, 6, 25, 14, 0));
    expect(exam).toMatchObject({
      title: "Operating Systems Exam, final",
      description: "Room 4\nbring pens, paper",
      meetingUrl: "https://meet.google.com/abc-defg-hij",
      color: "#9C2738",
      type: "google",
      id: `gcal_${now.getTime()}_1`,
      dayNum: start.getDate(),
    });
    expect(parseEventDateTime(exam)?.start.getTime()).toBe(start.getTime());
    expect(allDay).toMatchObject({ title: "Google Calendar Event", startTime: "12:00 PM", endTime: "12:30 PM", dateStr: "2026-07-26" });
  });

  it("keeps local events and what the user set when a sync brings the same ids", () => {
    const stored: CalendarEvent[] = [
      { id: "g1", title: "old", dateStr: "2026-07-01", type: "google", color: "#111", isCompleted: true, reminderMinutes: null },
      { id: "evt_1", title: "focus", dateStr: "2026-07-01", type: "lumora" },
    ];
    const fetched: CalendarEvent[] = [
      { id: "g1", title: "new", dateStr: "2026-07-01", type: "google", color: "#222" },
      { id: "evt_1", title: "remote copy", dateStr: "2026-07-01", type: "google" },
    ];
    const merged = mergeFetchedEvents(stored, fetched);
    expect(merged.map((e) => [e.id, e.title])).toEqual([
      ["g1", "new"],
      ["evt_1", "focus"],
    ]);
    expect(merged[0]).toMatchObject({ color: "#111", isCompleted: true, reminderMinutes: null });
  });

  it("12:15 AM starts at 00:15; without an end an event lasts 30 minutes; the first match in list order wins", () => {
    const times = parseEventDateTime({ dateStr: "2026-07-25", startTime: "12:15 AM" });
    expect([times?.start.getHours(), times?.start.getMinutes()]).toEqual([0, 15]);
    expect(times!.end.getTime() - times!.start.getTime()).toBe(30 * 60_000);
    const now = new Date(2026, 6, 25, 10, 0);
    const event = (id: string, startTime: string, endTime?: string): CalendarEvent => ({
      id,
      title: id,
      dateStr: "2026-07-25",
      startTime,
      endTime,
      type: "google",
    });
    expect(findImminentMeeting([event("soon", "10:05 AM"), event("now", "9:30 AM", "10:30 AM")], 10, now)).toMatchObject({
      event: { id: "soon" },
      minutesUntilStart: 5,
      isOngoing: false,
    });
    expect(findImminentMeeting([event("now", "9:30 AM", "10:30 AM"), event("soon", "10:05 AM")], 10, now)).toMatchObject({
      event: { id: "now" },
      isOngoing: true,
    });
  });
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
