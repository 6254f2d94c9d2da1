// Starts the machine's own recording when a calendar event begins (while the setting allows),
// and files a recording the browser extension started into the folder mapped to the current
// event. Draws nothing.
import { useEffect, useRef } from "react";
import { api } from "../../lib/api";
import { eventStartingNow, folderForRecording } from "../../lib/autoRecord";
import { listen } from "../../lib/bridge/client";
import { useCalendarStore } from "../../stores/calendar";
import { useSettingsStore } from "../../stores/settings";
import { useToast } from "../shell/Toasts";

export const kCheckEveryMs = 60_000;
export const kClearMarkEveryMs = 300_000;

// The lecture id an `auto_wake_live` event carries (a JSON string, or its text).
export function lectureIdOf(payload: unknown): string {
  if (typeof payload !== "string") return "";
  try {
    const parsed = JSON.parse(payload) as unknown;
    if (typeof parsed === "string") return parsed;
  } catch {
    // not JSON: the id itself
  }
  return payload;
}

export function AutoRecordWatcher() {
  const events = useCalendarStore((s) => s.events);
  const mapping = useCalendarStore((s) => s.eventFolderMapping);
  const enabled = useSettingsStore((s) => s.settings.autoStartRecording !== false);
  const { showToast } = useToast();
  // Kept across rebuilds: one start per 5 minutes at most.
  const triggered = useRef(false);

  useEffect(() => {
    const check = () => {
      if (!enabled || triggered.current) return;
      const event = eventStartingNow(events, Date.now());
      if (!event) return;
      triggered.current = true;
      showToast(`Auto-starting recording for "${event.title}"`, "success");
      api.startNativeRecording().catch((e) => {
        console.error("Failed to auto-start from calendar", e);
        triggered.current = false;
      });
    };
    const checks = setInterval(check, kCheckEveryMs);
    const clears = setInterval(() => {
      triggered.current = false;
    }, kClearMarkEveryMs);

    let off: (() => Promise<void>) | null = null;
    let gone = false;
    listen<unknown>("auto_wake_live", ({ payload }) => {
      const lectureId = lectureIdOf(payload);
      if (!lectureId) return;
      const match = folderForRecording(events, mapping, Date.now());
      if (!match) return;
      console.info(`[AutoRecordWatcher] Matched recording to calendar event: ${match.event.title}, routing to folder: ${match.folderId}`);
      api.updateLecture({ id: lectureId, folderId: match.folderId }).catch((e) => console.error("Failed to update lecture folder on auto-wake:", e));
    })
      .then((unsubscribe) => {
        off = unsubscribe;
        if (gone) void unsubscribe();
      })
      .catch(() => {});

    return () => {
      gone = true;
      clearInterval(checks);
      clearInterval(clears);
      void off?.();
    };
  }, [events, mapping, enabled, showToast]);

  return null;
}
