// The program rejects a command with its error text (a string); the road itself rejects with
// an `Error`. Every caller shows a rejection through this one helper.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
