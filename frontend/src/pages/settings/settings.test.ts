import { describe, expect, it } from "vitest";
import { shownRetries } from "./AiTab";
import { formatSize, isActiveTheme } from "./options";
import { avatarNumber } from "./ProfileTab";

describe("settings page texts", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1 MB"],
    [1_572_864, "1.5 MB"],
    [5 * 1024 ** 3 + 123_456_789, "5.11 GB"],
    [1024 ** 4, "1 TB"],
    // A pebibyte stays in TB, the largest unit.
    [1024 ** 5, "1024 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it.each([
    ["", "system", true],
    ["", "dark", false],
    ["dark", "dark", true],
    ["light", "system", false],
  ])("theme %j marks %s active: %s", (theme, card, active) => expect(isActiveTheme(theme, card)).toBe(active));

  it.each([
    [undefined, 5],
    [0, 5],
    [1, 1],
    [10, 10],
  ])("retries %s show %d", (stored, shown) => expect(shownRetries(stored)).toBe(shown));

  it.each([
    ["avatar:3", 3],
    ["avatar:x", undefined],
    ["https://example.org/me.png", undefined],
    [null, undefined],
  ])("photo reference %j is avatar %s", (photo, n) => expect(avatarNumber(photo)).toBe(n));
});
