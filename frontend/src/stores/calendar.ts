// The user's agenda: events read from a Google calendar (through a Google sign-in, or the
// calendar's private iCal address) mixed with events added in the application, the
// connection, and which folder an event's recordings go to.
//
// Persisted under "lumora_calendar_storage": events, isConnected, calendarEmail,
// lastSyncedAt, autoSyncEnabled and eventFolderMapping. The private iCal address is a secret:
// it lives in the credential store (provider token `kIcalTokenId`) and is read back at start;
// the Google access token is kept in memory only.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { AuthManager } from "../integrations/AuthManager";
import { api } from "../lib/api";
import { listen } from "../lib/bridge/client";
import {
  googleEventBody,
  mergeFetchedEvents,
  parseGoogleEvents,
  parseIcalFeed,
  scrubAddress,
  type CalendarEvent,
} from "../lib/calendar";
import { buildConfig } from "../lib/config";
import { errorText } from "../lib/errors";
import { openExternal } from "../lib/shell";
import { guardedJSONStorage } from "../lib/storage";

export const kCalendarStorageKey = "lumora_calendar_storage";
export const kIcalTokenId = "lumora.google-calendar.ical";
export const kOAuthTimeoutMs = 120_000;

function eventsAddress(): string {
  return `${buildConfig.googleCalendarApiUrl}/calendars/primary/events`;
}

// Today's events and later, through the program (the request carries the token).
async function fetchGoogleEvents(token: string): Promise<CalendarEvent[]> {
  const start = new Date();
  start.setHours(0, 0, 0, 0);
  const query = new URLSearchParams({
    timeMin: start.toISOString(),
    singleEvents: "true",
    orderBy: "startTime",
    maxResults: "30",
  });
  return parseGoogleEvents(await api.fetchUrlWithAuth(`${eventsAddress()}?${query}`, token));
}

function googleRequest(method: string, token: string, path = "", body?: unknown): Promise<Response> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  return fetch(`${eventsAddress()}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
}

function messageOf(e: unknown, fallback: string): string {
  const text = e === undefined || e === null ? "" : errorText(e);
  return text || fallback;
}

// A sync, a connection or a sign-in attempt is running: `syncNow` then sends nothing.
const busy = { syncs: 0, connects: 0, oauth: 0 };
const isBusy = () => busy.syncs + busy.connects + busy.oauth > 0;

interface CalendarState {
  events: CalendarEvent[];
  isConnected: boolean;
  calendarEmail: string | null;
  iCalUrl: string | null;
  accessToken: string | null;
  isSyncing: boolean;
  lastSyncedAt: number | null;
  isSyncModalOpen: boolean;
  autoSyncEnabled: boolean;
  syncError: string | null;
  deviceFlowData: unknown;
  eventFolderMapping: Record<string, string>;
  setEventFolder: (eventId: string, folderId: string | null) => void;
  setSyncModalOpen: (open: boolean) => void;
  cancelDeviceFlow: () => void;
  toggleAutoSync: () => void;
  connectGoogleCalendar: (email: string, iCalAddress: string) => Promise<void>;
  connectGoogleCalendarOAuth: () => Promise<void>;
  disconnectCalendar: () => void;
  syncNow: () => Promise<void>;
  addEvent: (event: Omit<CalendarEvent, "id">) => Promise<void>;
  editEvent: (id: string, changes: Partial<CalendarEvent>) => Promise<void>;
  deleteEvent: (id: string) => Promise<void>;
  toggleEventCompleted: (id: string) => void;
}

export const useCalendarStore = create<CalendarState>()(
  persist(
    (set, get) => ({
      events: [],
      isConnected: false,
      calendarEmail: null,
      iCalUrl: null,
      accessToken: null,
      isSyncing: false,
      lastSyncedAt: null,
      isSyncModalOpen: false,
      autoSyncEnabled: true,
      syncError: null,
      deviceFlowData: null,
      eventFolderMapping: {},

      setEventFolder: (eventId, folderId) => {
        const mapping = { ...get().eventFolderMapping };
        if (folderId) mapping[eventId] = folderId;
        else delete mapping[eventId];
        set({ eventFolderMapping: mapping });
      },

      setSyncModalOpen: (open) => set(open ? { isSyncModalOpen: true } : { isSyncModalOpen: false, deviceFlowData: null }),

      cancelDeviceFlow: () => set({ deviceFlowData: null, isSyncing: false, syncError: "OAuth Sign-In cancelled." }),

      toggleAutoSync: () => set({ autoSyncEnabled: !get().autoSyncEnabled }),

      connectGoogleCalendar: async (email, address) => {
        set({ isSyncing: true, syncError: null });
        busy.connects++;
        try {
          if (!address.trim()) throw "Secret address iCal URL is required.";
          const events = parseIcalFeed(await api.fetchIcalFeed(address));
          // The address is a credential: only the credential store keeps it. Without one the
          // connection fails ("Keyring error: …").
          await api.setProviderToken(kIcalTokenId, address);
          set({
            events,
            isConnected: true,
            calendarEmail: email,
            iCalUrl: address,
            accessToken: null,
            lastSyncedAt: Date.now(),
            isSyncModalOpen: false,
            isSyncing: false,
          });
        } catch (e) {
          const text = scrubAddress(messageOf(e, ""), address);
          console.error("Failed to connect Google Calendar:", text);
          set({
            isSyncing: false,
            syncError: text || "Failed to parse Google Calendar feed. Please check your Secret Address URL.",
          });
          throw text || e;
        } finally {
          busy.connects--;
        }
      },

      connectGoogleCalendarOAuth: () =>
        new Promise<void>((resolve, reject) => {
          set({ isSyncing: true, syncError: null, deviceFlowData: null });
          const offs: Array<Promise<() => Promise<void>>> = [];
          let settled = false;
          busy.oauth++;
          const finish = () => {
            if (!settled) busy.oauth--;
            settled = true;
            clearTimeout(timer);
            for (const off of offs) void off.then((f) => f()).catch(() => {});
          };
          const failWith = (text: string) => {
            set({ syncError: text, isSyncing: false });
            reject(text);
          };
          const timer = setTimeout(() => {
            if (settled) return;
            finish();
            failWith("Google sign-in timed out. Please try again.");
          }, kOAuthTimeoutMs);
          offs.push(
            listen<unknown>("oauth_id_token", async ({ payload }) => {
              if (settled) return;
              finish();
              busy.oauth++; // until the first list is in
              try {
                let result: Record<string, unknown> = {};
                if (payload && typeof payload === "object") result = payload as Record<string, unknown>;
                else if (typeof payload === "string") {
                  try {
                    result = JSON.parse(payload) as Record<string, unknown>;
                  } catch {
                    result = { access_token: payload };
                  }
                }
                const token = typeof result.access_token === "string" ? result.access_token : "";
                if (!token) throw "No access token received from Google authentication.";
                const email = typeof result.email === "string" && result.email ? result.email : "Google Calendar User";
                const events = mergeFetchedEvents(get().events, await fetchGoogleEvents(token));
                set({
                  events,
                  isConnected: true,
                  calendarEmail: email,
                  accessToken: token,
                  iCalUrl: null,
                  isSyncing: false,
                  lastSyncedAt: Date.now(),
                  isSyncModalOpen: false,
                  syncError: null,
                });
                resolve();
              } catch (e) {
                failWith(messageOf(e, "Failed to sync Google Calendar events."));
              } finally {
                busy.oauth--;
              }
            }),
          );
          offs.push(
            listen<unknown>("oauth_error", ({ payload }) => {
              if (settled) return;
              finish();
              failWith(typeof payload === "string" && payload ? payload : "Google sign-in was cancelled or failed.");
            }),
          );
          api
            .getGoogleAuthUrl("calendar")
            .then((url) => openExternal(url))
            .catch((e) => {
              if (settled) return;
              finish();
              failWith(messageOf(e, "Failed to initiate Google sign-in."));
            });
        }),

      disconnectCalendar: () => {
        void AuthManager.removeToken(kIcalTokenId);
        set({
          isConnected: false,
          calendarEmail: null,
          iCalUrl: null,
          accessToken: null,
          lastSyncedAt: null,
          events: [],
          syncError: null,
        });
      },

      syncNow: async () => {
        const { accessToken, iCalUrl } = get();
        if (!accessToken && !iCalUrl) return;
        if (isBusy()) return;
        busy.syncs++;
        set({ isSyncing: true });
        try {
          const fetched = accessToken ? await fetchGoogleEvents(accessToken) : parseIcalFeed(await api.fetchIcalFeed(iCalUrl!));
          set({ events: mergeFetchedEvents(get().events, fetched), lastSyncedAt: Date.now(), isSyncing: false, syncError: null });
        } catch (e) {
          const text = scrubAddress(messageOf(e, ""), iCalUrl);
          console.error("syncNow failed:", text);
          set({ isSyncing: false, syncError: text || "Failed to sync. Please check your network connection." });
        } finally {
          busy.syncs--;
        }
      },

      addEvent: async (draft) => {
        const event: CalendarEvent = { ...draft, id: `evt_${Date.now()}` };
        set({ events: [...get().events, event] });
        const token = get().accessToken;
        if (!token) return;
        try {
          const answer = await googleRequest("POST", token, "", googleEventBody(event));
          if (!answer.ok) console.error("Failed to push event to Google Calendar", await answer.text());
          await get().syncNow();
        } catch (e) {
          console.error("Error pushing event to calendar:", e);
        }
      },

      editEvent: async (id, changes) => {
        const old = get().events.find((e) => e.id === id);
        if (!old) return;
        const updated = { ...old, ...changes };
        set({ events: get().events.map((e) => (e.id === id ? updated : e)) });
        const token = get().accessToken;
        if (!token) return;
        try {
          const answer = await googleRequest("PATCH", token, `/${encodeURIComponent(id)}`, googleEventBody(updated));
          if (!answer.ok) console.warn("Could not patch Google Calendar remote event; local state updated");
        } catch {
          console.warn("Could not patch Google Calendar remote event; local state updated");
        }
      },

      deleteEvent: async (id) => {
        set({ events: get().events.filter((e) => e.id !== id) });
        const token = get().accessToken;
        if (!token) return;
        try {
          const answer = await googleRequest("DELETE", token, `/${encodeURIComponent(id)}`);
          if (!answer.ok && answer.status !== 204) console.error("Failed to delete Google Calendar event", answer.status);
        } catch (e) {
          console.error("Failed to delete Google Calendar event", e);
        }
      },

      toggleEventCompleted: (id) =>
        set({ events: get().events.map((e) => (e.id === id ? { ...e, isCompleted: !e.isCompleted } : e)) }),
    }),
    {
      name: kCalendarStorageKey,
      storage: guardedJSONStorage,
      version: 0,
      partialize: (s) => ({
        events: s.events,
        isConnected: s.isConnected,
        calendarEmail: s.calendarEmail,
        lastSyncedAt: s.lastSyncedAt,
        autoSyncEnabled: s.autoSyncEnabled,
        eventFolderMapping: s.eventFolderMapping,
      }),
      // The private iCal address comes back from the credential store.
      onRehydrateStorage: () => (state) => {
        if (!state?.isConnected) return;
        void AuthManager.getToken(kIcalTokenId).then((address) => {
          if (address) useCalendarStore.setState({ iCalUrl: address });
        });
      },
    },
  ),
);
