// The program rejects a command with its error text (a string); the road itself rejects with
// an `Error`. Every caller shows a rejection through this one helper, which turns the texts
// below, written for developers, into sentences a student understands. The original text goes
// to the console log (as a warning) whenever it is translated.

type Translation = [RegExp, (m: RegExpExecArray) => string];

function keyringCause(detail: string): string {
  const d = detail.toLowerCase();
  if (/locked/.test(d)) return "the keyring is locked; unlock it and try again";
  if (/dismiss|cancel|denied|refus|not allowed/.test(d)) return "the request to the keyring was refused";
  if (/bus|service|secrets|no such|not provided|activat/.test(d)) return "no Secret Service (keyring) is running on this computer";
  return `the keyring answered: ${detail}`;
}

const kTranslations: Translation[] = [
  [
    /Google sign-in is not configured: no client id/,
    () => "Google sign-in is not set up in this copy of Lumora. Sign in with your e-mail and password instead.",
  ],
  [
    /native dialogs need the desktop windows/,
    () => "Choosing a file or folder needs Lumora's own window; this page is open in a web browser.",
  ],
  [
    /\(code: 14\) unable to open database/,
    () => "The backup could not be written: the folder does not exist or cannot be written to. Choose another folder.",
  ],
  [
    /the new storage location must be an absolute path/,
    () => "Choose the full path of a folder (starting with /), not a path relative to another folder.",
  ],
  [
    /Couldn't access platform secure storage: (.*)/,
    (m) => `Lumora could not reach the system's password store: ${keyringCause(m[1])}.`,
  ],
  [
    /Platform secure storage failure: (.*)/,
    (m) => `The system's password store failed: ${m[1]}.`,
  ],
];

function rawText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function errorText(error: unknown): string {
  const raw = rawText(error);
  for (const [pattern, sentence] of kTranslations) {
    const m = pattern.exec(raw);
    if (m) {
      console.warn("Lumora's error text:", raw);
      return sentence(m);
    }
  }
  return raw;
}
