// Accounts kept on this machine when no identity service is configured. Each account is
// stored in local storage with a PBKDF2-SHA-256 hash of its password (a random salt per
// account, computed with WebCrypto); the password itself is never stored. The signed-in
// account's id is kept too, so the service reports its user at start like an outside
// service would. No e-mail can be sent (password reset) and Google sign-in runs only through
// the system browser (the program's loopback road).
import { getItem, removeItem, setItem, storageKeys } from "../storage";
import { IdentityError, type IdentityService, type IdentityUser } from "./types";

export const kLocalProviderId = "local";
const kIterations = 100_000;

interface Account {
  uid: string;
  email: string;
  displayName: string | null;
  photoURL: string | null;
  salt: string;
  hash: string;
  iterations: number;
}

type Accounts = Record<string, Account>;

function b64(bytes: ArrayBuffer | Uint8Array): string {
  const a = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let s = "";
  for (const b of a) s += String.fromCharCode(b);
  return btoa(s);
}

function unb64(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text);
  const out = new Uint8Array(new ArrayBuffer(s.length));
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

async function hashPassword(password: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<string> {
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(password), "PBKDF2", false, [
    "deriveBits",
  ]);
  const bits = await crypto.subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt, iterations }, key, 256);
  return b64(bits);
}

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

function loadAccounts(): Accounts {
  try {
    const parsed = JSON.parse(getItem(storageKeys.localAccounts) ?? "{}");
    return parsed && typeof parsed === "object" ? (parsed as Accounts) : {};
  } catch {
    return {};
  }
}

function toUser(a: Account): IdentityUser {
  return {
    uid: a.uid,
    email: a.email,
    displayName: a.displayName,
    photoURL: a.photoURL,
    providerId: kLocalProviderId,
    emailVerified: true,
  };
}

const invalidCredential = () =>
  new IdentityError("auth/invalid-credential", "The e-mail address or the password is wrong.");

export function localIdentity(): IdentityService {
  const listeners = new Set<(user: IdentityUser | null) => void>();
  let current: IdentityUser | null = null;
  {
    const uid = getItem(storageKeys.localSession);
    const account = uid ? Object.values(loadAccounts()).find((a) => a.uid === uid) : undefined;
    current = account ? toUser(account) : null;
  }

  function announce(user: IdentityUser | null) {
    current = user;
    if (user) setItem(storageKeys.localSession, user.uid);
    else removeItem(storageKeys.localSession);
    for (const l of listeners) l(user);
  }

  function checkEmail(email: string) {
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw new IdentityError("auth/invalid-email", "The e-mail address is not valid.");
  }

  return {
    kind: "local",
    currentUser: () => current,
    onAuthStateChanged(listener) {
      listeners.add(listener);
      queueMicrotask(() => {
        if (listeners.has(listener)) listener(current);
      });
      return () => listeners.delete(listener);
    },
    async signInWithEmail(email, password) {
      const account = loadAccounts()[email.trim().toLowerCase()];
      if (!account) throw invalidCredential();
      const hash = await hashPassword(password, unb64(account.salt), account.iterations);
      if (!sameText(hash, account.hash)) throw invalidCredential();
      const user = toUser(account);
      announce(user);
      return user;
    },
    async createAccount(email, password) {
      const key = email.trim().toLowerCase();
      checkEmail(key);
      if (password.length < 6) throw new IdentityError("auth/weak-password", "The password is too short.");
      const accounts = loadAccounts();
      if (accounts[key]) throw new IdentityError("auth/email-already-in-use", "The e-mail address is already in use.");
      const salt = crypto.getRandomValues(new Uint8Array(new ArrayBuffer(16)));
      const account: Account = {
        uid: `local_${crypto.randomUUID()}`,
        email: key,
        displayName: null,
        photoURL: null,
        salt: b64(salt),
        hash: await hashPassword(password, salt, kIterations),
        iterations: kIterations,
      };
      accounts[key] = account;
      if (!setItem(storageKeys.localAccounts, JSON.stringify(accounts)))
        throw new IdentityError("auth/internal-error", "The account could not be saved on this machine.");
      const user = toUser(account);
      announce(user);
      return user;
    },
    async sendPasswordReset() {
      throw new IdentityError(
        "auth/operation-not-allowed",
        "Local accounts cannot be reset by e-mail; create a new account instead.",
      );
    },
    async updateProfile(profile) {
      if (!current) throw new IdentityError("auth/no-current-user", "Nobody is signed in.");
      const accounts = loadAccounts();
      const account = Object.values(accounts).find((a) => a.uid === current?.uid);
      if (!account) throw new IdentityError("auth/user-not-found", "The account no longer exists.");
      if (profile.displayName !== undefined) account.displayName = profile.displayName;
      if (profile.photoURL !== undefined) account.photoURL = profile.photoURL;
      setItem(storageKeys.localAccounts, JSON.stringify(accounts));
      const user = toUser(account);
      announce(user);
      return user;
    },
    async signInWithGooglePopup() {
      throw new IdentityError(
        "auth/operation-not-supported-in-this-environment",
        "Pop-up sign-in needs an identity service.",
      );
    },
    async signInWithGoogleCredential() {
      throw new IdentityError("auth/operation-not-allowed", "Google credentials need an identity service.");
    },
    async signOut() {
      announce(null);
    },
  };
}
