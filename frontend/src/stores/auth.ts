// The signed-in user. The saved copy (local storage `lumora_auth_user`) is shown at once at
// start; then the identity service decides, and the store follows it for the window's life.
import { create } from "zustand";
import { identity, kGoogleProviderId, type IdentityUser } from "../lib/identity";
import { getItem, removeItem, setItem, storageKeys } from "../lib/storage";

export type AuthUser = IdentityUser & { providerData?: Array<{ providerId?: string }> };

interface AuthState {
  user: AuthUser | null;
  isLoading: boolean;
  setUser: (user: AuthUser | null) => void;
  initialize: () => void;
  signOut: () => Promise<void>;
}

function savedCopy(user: AuthUser, fallbackProvider: string) {
  return {
    uid: user.uid,
    email: user.email,
    displayName: user.displayName,
    photoURL: user.photoURL,
    providerId: user.providerId || user.providerData?.[0]?.providerId || fallbackProvider,
    emailVerified: user.emailVerified ?? true,
  };
}

function save(user: AuthUser, fallbackProvider: string) {
  if (!setItem(storageKeys.authUser, JSON.stringify(savedCopy(user, fallbackProvider))))
    console.error("Failed to persist user session to localStorage:", "storage unavailable");
}

function readSaved(): AuthUser | null {
  const text = getItem(storageKeys.authUser);
  if (!text) return null;
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === "object" ? (parsed as AuthUser) : null;
  } catch (e) {
    console.error("Failed to parse saved auth user:", e);
    return null;
  }
}

let stopFollowing: (() => void) | null = null;

export const useAuthStore = create<AuthState>((set) => ({
  user: null,
  isLoading: true,

  setUser: (user) => {
    if (user) {
      save(user, kGoogleProviderId);
      set({ user });
    } else {
      removeItem(storageKeys.authUser);
      set({ user: null });
    }
  },

  initialize: () => {
    const saved = readSaved();
    if (saved) set({ user: saved, isLoading: false });
    stopFollowing?.();
    stopFollowing = identity().onAuthStateChanged((signedIn) => {
      if (signedIn) {
        const user: AuthUser = { ...signedIn, providerId: signedIn.providerId || "firebase" };
        save(user, "firebase");
        set({ user, isLoading: false });
        return;
      }
      const again = readSaved();
      if (again && (again.providerId === kGoogleProviderId || again.email) && again.providerId !== "local") {
        set({ user: again, isLoading: false });
        return;
      }
      removeItem(storageKeys.authUser);
      set({ user: null, isLoading: false });
    });
  },

  signOut: async () => {
    removeItem(storageKeys.authUser);
    try {
      await identity().signOut();
    } catch (e) {
      console.error("Error signing out", e);
    }
    removeItem(storageKeys.authUser);
    set({ user: null });
  },
}));
