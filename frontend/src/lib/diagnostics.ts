// A self-check the program's desktop smoke test drives: the event "diagnostics-ping" is
// answered with "diagnostics-pong" reporting what this page sees (its window, its road to
// the program, the health check, how often pages were loaded, what its origin allows) and,
// when the ping names a media file, whether it loaded through the bridge's file route.
import { api } from "./api";
import { currentWindowLabel, emit, fileUrl, getTransport, listen } from "./bridge/client";
import { getItem, setItem } from "./storage";

const kVisitsKey = "lumora.diagnostics.visits";

function countVisit(): number {
  const visits = Number(getItem(kVisitsKey) || "0") + 1;
  return setItem(kVisitsKey, String(visits)) ? visits : 0;
}

function originChecks() {
  let routes = false;
  try {
    // Replaced twice, so the check leaves no history entry behind.
    const here = window.location.href;
    window.history.replaceState(window.history.state, "", "/route-check");
    routes = window.location.pathname === "/route-check";
    window.history.replaceState(window.history.state, "", here);
  } catch {
    routes = false;
  }
  return {
    secure: window.isSecureContext,
    routes,
    clipboard: typeof navigator.clipboard?.writeText === "function",
  };
}

// The text of the page as painted: elements hidden or fully transparent count as absent.
function visibleText(): string {
  const parts: string[] = [];
  const walk = (el: Element, opacity: number) => {
    const style = getComputedStyle(el);
    const own = opacity * Number(style.opacity || "1");
    if (style.display === "none" || style.visibility === "hidden" || own < 0.05) return;
    for (const node of el.childNodes) {
      if (node.nodeType === Node.TEXT_NODE && node.textContent?.trim()) parts.push(node.textContent.trim());
      else if (node instanceof Element) walk(node, own);
    }
  };
  const root = document.getElementById("root");
  if (root) walk(root, 1);
  return parts.join(" ").slice(0, 200);
}

function showMedia(path: string): Promise<Record<string, unknown>> {
  return new Promise((resolve) => {
    const video = /\.webm$/i.test(path);
    const el = document.createElement(video ? "video" : "img");
    el.style.display = "none";
    const done = (report: Record<string, unknown>) => {
      el.remove();
      resolve(report);
    };
    el.onerror = () => done({ ok: false });
    if (el instanceof HTMLVideoElement) {
      el.muted = true;
      el.preload = "auto";
      el.onloadeddata = () => done({ ok: true, width: el.videoWidth, height: el.videoHeight });
    } else {
      el.onload = () => done({ ok: true, width: el.naturalWidth, height: el.naturalHeight });
    }
    el.src = fileUrl(path);
    document.body.appendChild(el);
  });
}

export async function startDiagnostics(): Promise<void> {
  if (currentWindowLabel() !== "main") return;
  const visits = countVisit();
  // The origin's checks rewrite the address twice; each write waits for the browser, which
  // is slow while the page is still loading, so they are made when first asked for.
  let origin: ReturnType<typeof originChecks> | null = null;
  const health = await api.getDbHealth().catch(() => null);
  await listen<{ media?: unknown }>("diagnostics-ping", async (e) => {
    const report: Record<string, unknown> = {
      ping: e.payload,
      window: currentWindowLabel(),
      bridge: getTransport().kind,
      health,
      visits,
      origin: (origin ??= originChecks()),
      agent: navigator.userAgent,
      // What the page shows: its address and the visible text of the open page.
      route: window.location.pathname,
      shown: visibleText(),
    };
    if (e.payload && typeof e.payload.media === "string") report.media = await showMedia(e.payload.media);
    await emit("diagnostics-pong", report);
  });
}
