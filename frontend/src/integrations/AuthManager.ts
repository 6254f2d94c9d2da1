// The credential of each plug-in in the program's token store (the operating system's
// credential store behind the provider-token commands), by plug-in id.
//
// A credential never leaves here for display: `savedHint` answers whether one is saved and
// at most its last four characters; the full text is not kept, logged or shown.
import { api } from "../lib/api";
import { errorText } from "../lib/errors";

export interface CredentialHint {
  saved: boolean;
  // The last four characters, or null when the text is shorter than 8.
  lastFour: string | null;
}

// The last four characters of a credential worth hinting at; none for a text shorter than 8.
export function lastFour(text: string): string | null {
  const chars = Array.from(text);
  return chars.length >= 8 ? chars.slice(-4).join("") : null;
}

export const AuthManager = {
  async setToken(id: string, token: string): Promise<void> {
    try {
      await api.setProviderToken(id, token);
    } catch (e) {
      // The keyring's own text says why (no Secret Service, locked, refused).
      console.error(`Failed to set token for ${id} in backend`, errorText(e));
      throw `Failed to securely save token for ${id}: ${errorText(e)}`;
    }
  },

  async getToken(id: string): Promise<string | null> {
    try {
      const token = await api.getProviderToken(id);
      return typeof token === "string" && token !== "" ? token : null;
    } catch (e) {
      console.error(`Failed to get token for ${id} from backend`, errorText(e));
      return null;
    }
  },

  async removeToken(id: string): Promise<void> {
    try {
      await api.removeProviderToken(id);
    } catch (e) {
      console.error(`Failed to remove token for ${id} in backend`, errorText(e));
    }
  },

  async isAuthenticated(id: string): Promise<boolean> {
    return (await AuthManager.getToken(id)) !== null;
  },

  // Whether a credential is saved, and its last four characters (of `shownPart` of it).
  async savedHint(id: string, shownPart: (stored: string) => string | null = (s) => s): Promise<CredentialHint> {
    const stored = await AuthManager.getToken(id);
    if (stored === null) return { saved: false, lastFour: null };
    const part = shownPart(stored);
    return { saved: true, lastFour: part === null ? null : lastFour(part) };
  },
};
