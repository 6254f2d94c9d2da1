import { describe, expect, it } from "vitest";
import {
  findImminentMeeting,
  mergeFetchedEvents,
  parseEventDateTime,
  parseGoogleEvents,
  parseIcalFeed,
  scrubAddress,
  type CalendarEvent,
} from "./calendar";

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

describe("Google Calendar items", () => {
  const now = new Date(2026, 6, 1, 9);
  const at = (h: number, m: number) => new Date(2026, 6, 25, h, m).toISOString();
  it.each([
    [
      "a timed event with a meeting link",
      { id: "g1", summary: "Lecture 4", hangoutLink: "https://meet.google.com/x", start: { dateTime: at(14, 0) }, end: { dateTime: at(15, 30) } },
      { id: "g1", title: "Lecture 4", meetingUrl: "https://meet.google.com/x", dateStr: "2026-07-25", dayNum: 25, monthStr: "July", dayOfWeek: "Sat", startTime: "2:00 PM", endTime: "3:30 PM", timeRange: "2:00 PM – 3:30 PM", color: "#2D5A43", type: "google" },
    ],
    [
      "a timed event without an end ends when it starts",
      { id: "g2", summary: "Office hour", start: { dateTime: at(0, 5) } },
      { startTime: "12:05 AM", endTime: "12:05 AM", color: "#1E4D74" },
    ],
    [
      "a whole day, untitled, without an id",
      { start: { date: "2026-07-26" } },
      { id: `gcal_${now.getTime()}_0`, title: "Untitled Event", dateStr: "2026-07-26", timeRange: "All day" },
    ],
    [
      "neither start form: today",
      { id: "g3", summary: "Exam prep" },
      { dateStr: "2026-07-01", timeRange: "All day", color: "#9C2738" },
    ],
  ])("%s", (_, item, expected) => {
    const [event] = parseGoogleEvents(JSON.stringify({ items: [item] }), now);
    expect(event).toMatchObject(expected);
  });

  it.each([
    ["an error object fails with its message", { error: { message: "Invalid Credentials" } }, "Invalid Credentials"],
    ["an error object without a message", { error: {} }, "Google Calendar API error"],
  ])("%s", (_, answer, text) => {
    expect(() => parseGoogleEvents(JSON.stringify(answer), now)).toThrow(text);
  });

  it("an answer without items has no events", () => {
    expect(parseGoogleEvents("{}", now)).toEqual([]);
  });
});

describe("error texts without the private address", () => {
  const address = "https://calendar.example/private-abc123/basic.ics";
  it.each([
    ["as typed", `fetch failed: ${address} answered 404`, "fetch failed: [private address] answered 404"],
    ["URL-encoded", `bad url ${encodeURIComponent(address)}`, "bad url [private address]"],
    ["twice", `${address} ${address}`, "[private address] [private address]"],
    ["absent", "network down", "network down"],
  ])("%s", (_, text, expected) => {
    expect(scrubAddress(text, address)).toBe(expected);
    expect(scrubAddress(text, ` ${address} `)).toBe(expected);
  });

  it("no address leaves the text alone", () => {
    expect(scrubAddress("network down", null)).toBe("network down");
    expect(scrubAddress("network down", "  ")).toBe("network down");
  });
});
