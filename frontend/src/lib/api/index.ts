// The API object: one function per row of ./commands.ts, plus the event subscriptions.
//   import { api } from "@/lib/api";
//   const lectures = await api.listLectures();          // rejects with the error text
//   const off = await api.onRefreshLectures(() => …);   // later: await off()
import { invoke, listen, type Unsubscribe } from "../bridge/client";
import { commands, type CommandDef, type Commands } from "./commands";
import { sendInOrder } from "./serial";

type Bound<T> = T extends CommandDef<infer P, infer R> ? (...params: P) => Promise<R> : never;
export type Api = { [K in keyof Commands]: Bound<Commands[K]> };

function bind(row: CommandDef): (...params: unknown[]) => Promise<unknown> {
  return (...params: unknown[]) => {
    const args = row.build(...params);
    if (!row.serial) return invoke(row.cmd, args);
    return sendInOrder(`${row.cmd}\u0000${row.serial(...params)}`, () => invoke(row.cmd, args));
  };
}

const calls = Object.fromEntries(
  Object.entries(commands).map(([name, row]) => [name, bind(row as CommandDef)]),
) as unknown as Api;

function payloadOf<T>(event: string) {
  return (callback: (payload: T) => void): Promise<Unsubscribe> => listen<T>(event, (e) => callback(e.payload));
}

export const api = {
  ...calls,
  onAiChatChunk: payloadOf<{ chunk: string; references?: unknown[] }>("ai_chat_chunk"),
  onSearchSummaryChunk: payloadOf<{ chunk: string }>("search://summary-chunk"),
  onAiChatFollowups: payloadOf<{ messageId: string; suggestions: string[] }>("ai_chat_followups"),
  onArtifactProgress: payloadOf<unknown>("artifact_progress"),
  onPipelineProgress: payloadOf<unknown>("pipeline_progress"),
  onTranscriptUpdate: payloadOf<unknown>("transcript_update"),
  onExtensionStatusChanged: payloadOf<boolean>("extension-status-changed"),
  onLiveNote: payloadOf<{ text?: string; lectureId?: string | null } | null>("live_note"),
  // The callback receives nothing, whatever the event carries.
  onRefreshLectures: (callback: () => void): Promise<Unsubscribe> => listen("refresh_lectures", () => callback()),
};

export { commands } from "./commands";
export * from "./types";
