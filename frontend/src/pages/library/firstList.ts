// The list the library page asks for first when the window opens on it: the entry module asks
// it before the page has loaded (../../lib/bridge/early). Only where the page would ask exactly
// this: "/lectures" of the signed-in user (the saved copy the guard shows at once, no storage
// setup pending), neither the trash nor the archive, no folder in the address.
import { getItem, isFlagSet, storageKeys } from "../../lib/storage";
import { lectureFilterJson } from "./shown";

// A signed-in user the guard shows the page to at once (the saved copy), no storage setup pending.
export function signedIn(): boolean {
  const text = getItem(storageKeys.authUser);
  if (!text) return false;
  try {
    const user = JSON.parse(text);
    return user !== null && typeof user === "object";
  } catch {
    return false;
  }
}

export function libraryFirstList(pathname: string, search: string): { filterJson: string } | null {
  if (pathname !== "/lectures" && pathname !== "/lectures/") return null;
  const query = new URLSearchParams(search);
  const view = query.get("view");
  if (view === "trash" || view === "archive" || query.has("folderId")) return null;
  if (!signedIn() || isFlagSet(storageKeys.needsStorageSetup)) return null;
  return { filterJson: lectureFilterJson("all", null) };
}
