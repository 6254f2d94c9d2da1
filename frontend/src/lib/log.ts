// The front end's lines in the program's log (app.log). A failed log write is dropped:
// logging must never break what it reports on.
import { api } from "./api";

export function logError(module: string, message: string): void {
  api.writeLog("ERROR", module, message).catch(() => {});
}
