import { afterEach, describe, expect, it, vi } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["Internal error: Google sign-in is not configured: no client id", "Google sign-in is not set up in this copy of Lumora."],
    ["Command plugin:dialog|open failed: native dialogs need the desktop windows", "needs Lumora's own window"],
    ["Database error: (code: 14) unable to open database file", "the folder does not exist or cannot be written to"],
    ["Internal error: the new storage location must be an absolute path", "not a path relative to another folder"],
    ["Keyring error: Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided by any .service files", "no Secret Service (keyring) is running"],
    ["Keyring error: Couldn't access platform secure storage: Cannot unlock: collection is locked", "the keyring is locked"],
    ["Keyring error: Couldn't access platform secure storage: prompt dismissed", "was refused"],
  ])("%s becomes a sentence, the original in the log", (raw, sentence) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shown = errorText(raw);
    expect(shown).toContain(sentence);
    expect(shown).not.toContain(raw);
    expect(warn).toHaveBeenCalledWith("Lumora's error text:", raw);
  });

  it("passes other texts through, from a string, an Error or anything else", () => {
    expect(errorText("Folder not found")).toBe("Folder not found");
    expect(errorText(new Error("Cannot reach Lumora. Is the program still running?"))).toBe(
      "Cannot reach Lumora. Is the program still running?",
    );
    expect(errorText(42)).toBe("42");
  });
});
