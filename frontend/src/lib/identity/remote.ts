// The outside identity service, spoken to over its REST interface. The build supplies its
// address and its public web key (VITE_IDENTITY_BASE_URL, VITE_IDENTITY_API_KEY: public
// identifiers, inlined into the bundle and allowed by the page's security policy). The
// session's tokens stay in memory: after a reload the service reports nobody and the auth
// store keeps its saved copy of the user.
import { IdentityError, kGoogleProviderId, type IdentityService, type IdentityUser } from "./types";

export interface RemoteIdentityConfig {
  baseUrl: string;
  apiKey: string;
}

// The service's refusal texts and the codes the sign-in page knows.
const kCodes: Record<string, string> = {
  EMAIL_NOT_FOUND: "auth/user-not-found",
  INVALID_PASSWORD: "auth/wrong-password",
  INVALID_LOGIN_CREDENTIALS: "auth/invalid-login-credentials",
  INVALID_IDP_RESPONSE: "auth/invalid-credential",
  EMAIL_EXISTS: "auth/email-already-in-use",
  WEAK_PASSWORD: "auth/weak-password",
  INVALID_EMAIL: "auth/invalid-email",
  MISSING_EMAIL: "auth/invalid-email",
  TOO_MANY_ATTEMPTS_TRY_LATER: "auth/too-many-requests",
  USER_DISABLED: "auth/user-disabled",
};

export function refusalCode(message: string): string {
  const head = message.split(/[ :]/)[0];
  return kCodes[head] ?? `auth/${head.toLowerCase().replace(/_/g, "-")}`;
}

interface Session {
  user: IdentityUser;
  idToken: string;
}

export function remoteIdentity(config: RemoteIdentityConfig): IdentityService {
  const listeners = new Set<(user: IdentityUser | null) => void>();
  let session: Session | null = null;

  async function call(method: string, body: Record<string, unknown>): Promise<Record<string, unknown>> {
    let res: Response;
    try {
      res = await fetch(`${config.baseUrl}/v1/accounts:${method}?key=${encodeURIComponent(config.apiKey)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    } catch {
      throw new IdentityError("auth/network-request-failed", "The identity service cannot be reached.");
    }
    const data = (await res.json().catch(() => ({}))) as Record<string, unknown>;
    if (!res.ok) {
      const message = String((data.error as { message?: string } | undefined)?.message ?? `HTTP ${res.status}`);
      throw new IdentityError(refusalCode(message), message);
    }
    return data;
  }

  function signedIn(data: Record<string, unknown>, providerId: string): IdentityUser {
    const user: IdentityUser = {
      uid: String(data.localId ?? ""),
      email: (data.email as string | undefined) ?? null,
      displayName: (data.displayName as string | undefined) || null,
      photoURL: (data.photoUrl as string | undefined) || null,
      providerId,
      emailVerified: Boolean(data.emailVerified ?? providerId === kGoogleProviderId),
    };
    session = { user, idToken: String(data.idToken ?? "") };
    for (const l of listeners) l(user);
    return user;
  }

  return {
    kind: "remote",
    currentUser: () => session?.user ?? null,
    onAuthStateChanged(listener) {
      listeners.add(listener);
      queueMicrotask(() => {
        if (listeners.has(listener)) listener(session?.user ?? null);
      });
      return () => listeners.delete(listener);
    },
    async signInWithEmail(email, password) {
      return signedIn(await call("signInWithPassword", { email, password, returnSecureToken: true }), "password");
    },
    async createAccount(email, password) {
      return signedIn(await call("signUp", { email, password, returnSecureToken: true }), "password");
    },
    async sendPasswordReset(email) {
      await call("sendOobCode", { requestType: "PASSWORD_RESET", email });
    },
    async updateProfile(profile) {
      if (!session) throw new IdentityError("auth/no-current-user", "Nobody is signed in.");
      const data = await call("update", {
        idToken: session.idToken,
        displayName: profile.displayName,
        photoUrl: profile.photoURL,
        returnSecureToken: true,
      });
      const user: IdentityUser = {
        ...session.user,
        displayName: profile.displayName ?? session.user.displayName,
        photoURL: profile.photoURL ?? session.user.photoURL,
      };
      session = { user, idToken: String(data.idToken ?? session.idToken) };
      for (const l of listeners) l(user);
      return user;
    },
    async signInWithGooglePopup() {
      // A desktop window cannot host the service's pop-up: Google sign-in runs through the
      // system browser and the program's loopback road.
      throw new IdentityError(
        "auth/operation-not-supported-in-this-environment",
        "Pop-up sign-in is not available in this window.",
      );
    },
    async signInWithGoogleCredential(idToken, accessToken) {
      const postBody = new URLSearchParams({ id_token: idToken, providerId: kGoogleProviderId });
      if (accessToken) postBody.set("access_token", accessToken);
      const data = await call("signInWithIdp", {
        postBody: postBody.toString(),
        requestUri: "http://localhost",
        returnSecureToken: true,
        returnIdpCredential: true,
      });
      return signedIn(data, kGoogleProviderId);
    },
    async signOut() {
      session = null;
      for (const l of listeners) l(null);
    },
  };
}
