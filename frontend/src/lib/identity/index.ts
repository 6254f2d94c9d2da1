// The identity service of this build: the outside service when the build names it, else the
// accounts kept on this machine.
import { localIdentity } from "./local";
import { remoteIdentity } from "./remote";
import type { IdentityService } from "./types";

let service: IdentityService | null = null;

export function identity(): IdentityService {
  if (service) return service;
  const baseUrl = import.meta.env.VITE_IDENTITY_BASE_URL as string | undefined;
  const apiKey = import.meta.env.VITE_IDENTITY_API_KEY as string | undefined;
  service = baseUrl && apiKey ? remoteIdentity({ baseUrl: baseUrl.replace(/\/+$/, ""), apiKey }) : localIdentity();
  return service;
}

// Tests put a service of their own in place.
export function setIdentity(next: IdentityService | null) {
  service = next;
}

export * from "./types";
