// The loopback bridge opens the page as http://127.0.0.1:PORT/?token=…. The token is taken
// out of the address before anything else reads it (the router copies queries around), and
// posted once for the session cookie.
let token: string | null = null;

export function takeTokenFromAddress(): void {
  const url = new URL(window.location.href);
  const value = url.searchParams.get("token");
  if (value === null) return;
  token = value;
  url.searchParams.delete("token");
  window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
}

// The token once; later calls answer null.
export function consumeToken(): string | null {
  const value = token;
  token = null;
  return value;
}
