import { beforeEach, describe, expect, it } from "vitest";
import { storageKeys } from "../storage";
import { localIdentity } from "./local";
import { errorCode } from "./types";

describe("local identity", () => {
  beforeEach(() => localStorage.clear());

  it("keeps a salted hash, never the password, and checks it on sign-in", async () => {
    const service = localIdentity();
    const user = await service.createAccount("Ada@Example.org ", "correct horse");
    expect(user).toMatchObject({ email: "ada@example.org", providerId: "local" });
    const stored = localStorage.getItem(storageKeys.localAccounts)!;
    expect(stored).not.toContain("correct horse");

    const again = localIdentity();
    await expect(again.signInWithEmail("ada@example.org", "wrong")).rejects.toSatisfy(
      (e) => errorCode(e) === "auth/invalid-credential",
    );
    await expect(again.signInWithEmail("ADA@example.org", "correct horse")).resolves.toMatchObject({ uid: user.uid });
  });

  it("announces the signed-in user at start, and nobody after sign-out", async () => {
    const first = localIdentity();
    await first.createAccount("b@x.org", "secret1");
    await first.updateProfile({ displayName: "Bea", photoURL: "avatar:3" });
    const seen: Array<string | null> = [];
    const second = localIdentity();
    second.onAuthStateChanged((u) => seen.push(u?.displayName ?? null));
    await Promise.resolve();
    await second.signOut();
    expect(seen).toEqual(["Bea", null]);
    const third = localIdentity();
    expect(third.currentUser()).toBeNull();
  });

  it.each([
    ["not-an-email", "secret1", "auth/invalid-email"],
    ["c@x.org", "12345", "auth/weak-password"],
  ])("refuses %s / %s with %s", async (email, password, code) => {
    await expect(localIdentity().createAccount(email, password)).rejects.toSatisfy((e) => errorCode(e) === code);
  });

  it("refuses a second account for one address", async () => {
    await localIdentity().createAccount("d@x.org", "secret1");
    await expect(localIdentity().createAccount("D@x.org", "secret2")).rejects.toSatisfy(
      (e) => errorCode(e) === "auth/email-already-in-use",
    );
  });
});
