// The outside identity service that keeps the user accounts, behind one small interface.
// Two implementations: `remoteIdentity` (./remote.ts) when the build names the service's
// address and public key, and `localIdentity` (./local.ts) otherwise.

export interface IdentityUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
  providerId: string;
  emailVerified: boolean;
}

export const kGoogleProviderId = "google.com";

// A refusal of the identity service, with its error code ("auth/invalid-credential", …).
export class IdentityError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = "IdentityError";
  }
}

export interface IdentityService {
  readonly kind: "local" | "remote";
  currentUser(): IdentityUser | null;
  // The listener is called soon with the current user (or null), then on every change.
  onAuthStateChanged(listener: (user: IdentityUser | null) => void): () => void;
  signInWithEmail(email: string, password: string): Promise<IdentityUser>;
  createAccount(email: string, password: string): Promise<IdentityUser>;
  sendPasswordReset(email: string): Promise<void>;
  updateProfile(profile: { displayName?: string; photoURL?: string }): Promise<IdentityUser>;
  signInWithGooglePopup(): Promise<IdentityUser>;
  signInWithGoogleCredential(idToken: string, accessToken?: string): Promise<IdentityUser>;
  signOut(): Promise<void>;
}

export function errorCode(error: unknown): string | undefined {
  return error instanceof IdentityError ? error.code : (error as { code?: string } | null)?.code;
}
