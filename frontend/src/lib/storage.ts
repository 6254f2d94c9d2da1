// The webview's local storage, shared by both windows. Every write goes through here: a full
// quota (QuotaExceededError) or a storage the page may not use (SecurityError) is logged once
// and the write is dropped, so a flag that cannot be saved never breaks the page.
import { createJSONStorage, type StateStorage } from "zustand/middleware";

export const storageKeys = {
  authUser: "lumora_auth_user",
  hasSeenOnboarding: "hasSeenOnboarding",
  needsStorageSetup: "needs_storage_setup",
  hasSetupStoragePath: "hasSetupStoragePath",
  theme: "theme",
  appMode: "lumora-mode-storage",
  localAccounts: "lumora_local_accounts",
  localSession: "lumora_local_session",
} as const;

let warned = false;

function warnOnce(action: string, error: unknown) {
  if (warned) return;
  warned = true;
  console.warn(`Local storage ${action} failed; the value is not kept:`, error);
}

function store(): Storage | null {
  try {
    return window.localStorage;
  } catch (e) {
    warnOnce("access", e);
    return null;
  }
}

export function getItem(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch (e) {
    warnOnce("read", e);
    return null;
  }
}

// False when the value could not be kept.
export function setItem(key: string, value: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch (e) {
    warnOnce("write", e);
    return false;
  }
}

export function removeItem(key: string): void {
  try {
    store()?.removeItem(key);
  } catch (e) {
    warnOnce("write", e);
  }
}

// Every key present (none when the storage cannot be read).
export function listKeys(): string[] {
  try {
    const s = store();
    if (!s) return [];
    const keys: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch (e) {
    warnOnce("read", e);
    return [];
  }
}

export function isFlagSet(key: string): boolean {
  return getItem(key) === "true";
}

const guarded: StateStorage = { getItem, setItem: (k, v) => void setItem(k, v), removeItem };

// For zustand's persist middleware: {"state": …, "version": 0} under the store's key.
export const guardedJSONStorage = createJSONStorage(() => guarded);

// Tests only: the next failure is logged again.
export function resetStorageWarning() {
  warned = false;
}
