// The sign-in page's rules that need no screen: checks before submitting, the texts for the
// identity service's refusals, and the Google result of the program's loopback road.
import { errorCode, kGoogleProviderId, type IdentityUser } from "./identity";
import { isFlagSet, setItem, storageKeys } from "./storage";

export type Mode = "signin" | "create";

export function checkSubmit(mode: Mode, email: string, password: string, confirm: string): string | null {
  if (email.trim() === "") return "Please enter your email address.";
  if (password === "") return "Please enter your password.";
  if (mode === "create") {
    if (password.length < 6) return "Password must be at least 6 characters.";
    if (password !== confirm) return "Passwords do not match.";
  }
  return null;
}

function cleanMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message.replace(/^Firebase:/, "").trim();
}

export function authErrorText(error: unknown, mode: Mode): string {
  switch (errorCode(error)) {
    case "auth/invalid-credential":
    case "auth/wrong-password":
    case "auth/user-not-found":
    case "auth/invalid-login-credentials":
      return mode === "signin"
        ? 'Invalid email or password. If you do not have an account yet, click "Create Account" above.'
        : "Invalid account details. Please verify and try again.";
    case "auth/email-already-in-use":
      return "An account with this email already exists. Please sign in instead.";
    case "auth/weak-password":
      return "Password should be at least 6 characters long.";
    case "auth/invalid-email":
      return "Please enter a valid email address.";
    case "auth/too-many-requests":
      return "Too many failed attempts. Please try again later or reset your password.";
    case "auth/network-request-failed":
      return "Network error. Please check your internet connection.";
    default:
      return cleanMessage(error) || "Authentication failed. Please try again.";
  }
}

export function resetErrorText(error: unknown): string {
  switch (errorCode(error)) {
    case "auth/user-not-found":
      return "No account found with this email address.";
    case "auth/invalid-email":
      return "Please enter a valid email address.";
    case "auth/too-many-requests":
      return "Too many requests. Please wait a moment before trying again.";
    default:
      return cleanMessage(error) || "Failed to send password reset email.";
  }
}

export interface GoogleResult {
  id_token?: string;
  access_token?: string;
  sub?: string;
  email?: string;
  name?: string;
  picture?: string;
}

// The payload of `oauth_id_token`: JSON text or an object; text that is not JSON is the id
// token itself.
export function parseGoogleResult(payload: unknown): GoogleResult {
  if (payload && typeof payload === "object") return payload as GoogleResult;
  if (typeof payload !== "string") return {};
  try {
    const parsed = JSON.parse(payload);
    if (parsed && typeof parsed === "object") return parsed as GoogleResult;
  } catch {
    // a bare token
  }
  return { id_token: payload };
}

export function userFromGoogleResult(result: GoogleResult, now: number): IdentityUser {
  const email = result.email ?? null;
  return {
    uid: result.sub || `google_${now}`,
    email,
    displayName: result.name || email?.split("@")[0] || "Google User",
    photoURL: result.picture ?? null,
    providerId: kGoogleProviderId,
    emailVerified: true,
  };
}

export function isRedirectUriError(text: string): boolean {
  const lower = text.toLowerCase();
  return lower.includes("redirect_uri_mismatch") || lower.includes("redirect uri");
}

export const kLoopbackRedirect = "http://127.0.0.1:1422/auth/callback";
export const kGoogleTimeoutMs = 120_000;

// Where a signed-in user goes next: the workspace, or the storage setup when no folder was
// confirmed on this machine yet.
export function onwardPath(): string {
  if (isFlagSet(storageKeys.hasSetupStoragePath)) return "/";
  setItem(storageKeys.needsStorageSetup, "true");
  return "/setup-storage";
}
