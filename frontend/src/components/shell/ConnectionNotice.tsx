// In a browser, tells the user when the program cannot be reached or refused the page.
import { useEffect, useState } from "react";
import type { ConnectionState } from "../../lib/bridge/transport";
import { onConnectionState } from "../../lib/bridge/client";
import { kLostText, kRefusedText, kUnreachableText } from "../../lib/bridge/loopback";

export function ConnectionNotice() {
  const [state, setState] = useState<ConnectionState>("open");
  useEffect(() => onConnectionState(setState), []);
  if (state !== "refused" && state !== "lost" && state !== "unreachable") return null;
  return (
    <div role="alert" className="fixed top-9 left-1/2 z-[95] -translate-x-1/2 rounded-lg border border-[var(--destructive)] bg-[var(--destructive-dim)] px-4 py-2 text-sm text-foreground">
      {state === "refused" ? kRefusedText : state === "unreachable" ? kUnreachableText : kLostText}
    </div>
  );
}
