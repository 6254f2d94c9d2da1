// The content-security policy of the packaged pages. Scripts and styles come from the
// program itself (no inline script), media from the bridge's file route, sockets only to the
// loopback bridge; the identity service's origins are added when one is configured, and the
// Google Calendar API and the feedback webhook, the two outside services the page calls.
// The development server needs inline scripts, so the policy is written by the build only.
import type { Plugin } from "vite";

export function originOf(url: string | undefined): string | null {
  if (!url) return null;
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:" ? u.origin : null;
  } catch {
    return null;
  }
}

export function contentSecurityPolicy(env: Record<string, string | undefined>): string {
  const identity = [env.VITE_IDENTITY_BASE_URL, env.VITE_IDENTITY_TOKEN_URL]
    .map(originOf)
    .filter((o): o is string => o !== null);
  const video = originOf(env.VITE_LOGIN_VIDEO_URL);
  // The calendar's event writes and the feedback webhook go out from the page itself. The
  // webhook's address is a credential kept by the program; only its origin is built in.
  const outbound = [
    env.VITE_GOOGLE_CALENDAR_API_URL || "https://www.googleapis.com",
    env.VITE_FEEDBACK_WEBHOOK_ORIGIN || "https://discord.com",
  ]
    .map(originOf)
    .filter((o): o is string => o !== null);
  const connect = ["'self'", "ws://127.0.0.1:*", "ws://localhost:*", ...identity, ...outbound];
  const media = ["'self'", "blob:", "http://127.0.0.1:*", ...(video ? [video] : [])];
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob: http://127.0.0.1:*",
    `media-src ${[...new Set(media)].join(" ")}`,
    "font-src 'self'",
    `connect-src ${[...new Set(connect)].join(" ")}`,
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

export function cspPlugin(env: Record<string, string | undefined>): Plugin {
  return {
    name: "lumora-csp",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: () => [
        {
          tag: "meta",
          attrs: { "http-equiv": "Content-Security-Policy", content: contentSecurityPolicy(env) },
          injectTo: "head-prepend",
        },
      ],
    },
  };
}
