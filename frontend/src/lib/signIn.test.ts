import { beforeEach, describe, expect, it } from "vitest";
import { IdentityError } from "./identity";
import { refusalCode } from "./identity/remote";
import {
  authErrorText,
  checkSubmit,
  isRedirectUriError,
  onwardPath,
  parseGoogleResult,
  resetErrorText,
  userFromGoogleResult,
} from "./signIn";
import { storageKeys } from "./storage";

describe("sign-in checks and texts", () => {
  it.each([
    ["create", " ", "secret", "secret", "Please enter your email address."],
    ["signin", "a@b.c", "", "", "Please enter your password."],
    ["create", "a@b.c", "12345", "12345", "Password must be at least 6 characters."],
    ["signin", "a@b.c", "12345", "", null], // a short password is sent when signing in
    ["create", "a@b.c", "123456", "123457", "Passwords do not match."],
    ["create", "a@b.c", "123456", "123456", null],
  ] as const)("%s %j %j %j", (mode, email, password, confirm, text) => {
    expect(checkSubmit(mode, email, password, confirm)).toBe(text);
  });

  it.each([
    ["auth/invalid-login-credentials", "signin", 'Invalid email or password. If you do not have an account yet, click "Create Account" above.'],
    ["auth/wrong-password", "create", "Invalid account details. Please verify and try again."],
    ["auth/email-already-in-use", "create", "An account with this email already exists. Please sign in instead."],
    ["auth/too-many-requests", "signin", "Too many failed attempts. Please try again later or reset your password."],
    ["auth/network-request-failed", "signin", "Network error. Please check your internet connection."],
  ] as const)("%s in %s mode", (code, mode, text) => {
    expect(authErrorText(new IdentityError(code, "x"), mode)).toBe(text);
  });

  it("other refusals show their own message without the library's prefix", () => {
    expect(authErrorText(new IdentityError("auth/other", "Firebase: Quota exceeded."), "signin")).toBe("Quota exceeded.");
    expect(authErrorText({}, "signin")).toBe("Authentication failed. Please try again.");
    expect(resetErrorText(new IdentityError("auth/user-not-found", ""))).toBe("No account found with this email address.");
    expect(resetErrorText(new IdentityError("auth/other", ""))).toBe("Failed to send password reset email.");
  });

  it.each([
    ["EMAIL_EXISTS", "auth/email-already-in-use"],
    ["WEAK_PASSWORD : Password should be at least 6 characters", "auth/weak-password"],
    ["INVALID_LOGIN_CREDENTIALS", "auth/invalid-login-credentials"],
    ["OPERATION_NOT_ALLOWED", "auth/operation-not-allowed"],
  ])("the identity service's %s is %s", (message, code) => {
    expect(refusalCode(message)).toBe(code);
  });
});

describe("Google result of the loopback road", () => {
  it("takes text that is not JSON as the id token; JSON text and objects as they are", () => {
    expect(parseGoogleResult("eyJhbGciOi.x.y")).toEqual({ id_token: "eyJhbGciOi.x.y" });
    expect(parseGoogleResult('{"id_token":"t","sub":"1"}')).toEqual({ id_token: "t", sub: "1" });
    expect(parseGoogleResult({ email: "a@b.c" })).toEqual({ email: "a@b.c" });
  });

  it("builds a user when the identity service cannot: uid from sub, else google_ and the time", () => {
    expect(userFromGoogleResult({ email: "ada@x.org" }, 1700000000000)).toEqual({
      uid: "google_1700000000000",
      email: "ada@x.org",
      displayName: "ada",
      photoURL: null,
      providerId: "google.com",
      emailVerified: true,
    });
    expect(userFromGoogleResult({ sub: "42", name: "Ada", picture: "p" }, 0)).toMatchObject({
      uid: "42",
      displayName: "Ada",
      photoURL: "p",
    });
    expect(userFromGoogleResult({}, 0).displayName).toBe("Google User");
  });

  it("recognises a redirect-address error in any letter case", () => {
    expect(isRedirectUriError("Error 400: REDIRECT_URI_MISMATCH")).toBe(true);
    expect(isRedirectUriError("invalid Redirect URI")).toBe(true);
    expect(isRedirectUriError("access_denied")).toBe(false);
  });
});

describe("where a signed-in user goes", () => {
  beforeEach(() => localStorage.clear());
  it("to the workspace when the folder was confirmed, else to the storage setup", () => {
    expect(onwardPath()).toBe("/setup-storage");
    expect(localStorage.getItem(storageKeys.needsStorageSetup)).toBe("true");
    localStorage.clear();
    localStorage.setItem(storageKeys.hasSetupStoragePath, "true");
    expect(onwardPath()).toBe("/");
    expect(localStorage.getItem(storageKeys.needsStorageSetup)).toBeNull();
  });
});
