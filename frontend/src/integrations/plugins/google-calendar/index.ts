import { useCalendarStore } from "../../../stores/calendar";
import type { IntegrationPlugin } from "../../types";

// Opens the calendar sync dialog and waits for it: connected, or closed without a connection.
function connectThroughDialog(signal?: AbortSignal): Promise<void> {
  const calendar = useCalendarStore;
  calendar.getState().setSyncModalOpen(true);
  return new Promise<void>((resolve, reject) => {
    const timer = setInterval(() => {
      const state = calendar.getState();
      if (state.isConnected) {
        clearInterval(timer);
        resolve();
      } else if (!state.isSyncModalOpen) {
        clearInterval(timer);
        reject("Calendar connection cancelled");
      }
    }, 500);
    signal?.addEventListener("abort", () => clearInterval(timer), { once: true });
  });
}

export default {
  manifest: {
    id: "lumora.google-calendar",
    name: "Google Calendar",
    version: "1.0.0",
    description: "Read events, detect meetings, and sync your schedule automatically.",
    icon: "Calendar",
    category: "Calendar",
    permissions: ["calendar.events.readonly"],
    author: "Lumora",
    setupGuide: {
      url: "https://calendar.google.com/calendar/r/settings",
      urlLabel: "Calendar Settings",
      steps: [
        'Option 1: open the calendar sync dialog and choose "Connect Google Account" to sign in with Google.',
        'Option 2: in Google Calendar settings, copy your calendar\'s "Secret address in iCal format".',
        "Paste that address into the sync dialog's Secret Address form and sync.",
        "Once connected, meetings are detected and recorded on time.",
      ],
      whereToUse: "Calendar Page, Home Dashboard & Auto-Record prompt",
      note: "Only requires read-only event permissions. Your personal data is never modified.",
    },
  },
  auth: {
    type: "oauth2",
    authenticate: (_value, signal) => connectThroughDialog(signal),
    disconnect: async () => useCalendarStore.getState().disconnectCalendar(),
    isConnected: async () => useCalendarStore.getState().isConnected,
  },
} satisfies IntegrationPlugin;
