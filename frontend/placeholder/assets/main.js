import { invoke, listen, emit, fileUrl, currentWindow, bridgeKind } from "./bridge.js";

const show = (id, text, ok = true) => {
  const el = document.getElementById(id);
  el.textContent = text;
  el.className = ok ? "ok" : "error";
};

// Counts the page's loads in local storage, which outlives the program.
function countVisit() {
  try {
    const visits = Number(localStorage.getItem("lumora.placeholder.visits") || "0") + 1;
    localStorage.setItem("lumora.placeholder.visits", String(visits));
    return visits;
  } catch {
    return 0;
  }
}

// Shows a media file of the library (a .webm video or a picture) through the program's file
// route; resolves with what loaded.
function showMedia(path) {
  return new Promise((resolve) => {
    const video = /\.webm$/i.test(path);
    const el = document.createElement(video ? "video" : "img");
    el.onerror = () => resolve({ ok: false });
    if (video) {
      // The first frame decoded: the file streamed and the codec works.
      el.muted = true;
      el.preload = "auto";
      el.onloadeddata = () => resolve({ ok: true, width: el.videoWidth, height: el.videoHeight });
    } else {
      el.onload = () => resolve({ ok: true, width: el.naturalWidth, height: el.naturalHeight });
    }
    el.src = fileUrl(path);
    document.getElementById("media").replaceChildren(el);
  });
}

// What the page's origin allows: a secure context (clipboard, media devices), client-side
// routes through the history API.
function originChecks() {
  let routes = false;
  try {
    const here = location.href;
    history.pushState(null, "", "/route-check");
    routes = location.pathname === "/route-check";
    history.replaceState(null, "", here);
  } catch {
    routes = false;
  }
  const clipboard = typeof navigator.clipboard?.writeText === "function";
  return { secure: window.isSecureContext, routes, clipboard };
}

async function main() {
  const visits = countVisit();
  const origin = originChecks();
  show("window", currentWindow);
  show("visits", String(visits));
  let health;
  try {
    health = await invoke("db_health_check");
    show("bridge", `connected (${bridgeKind})`);
    show("health", JSON.stringify(health), health.ok === true);
  } catch (error) {
    show("bridge", String(error), false);
    return;
  }
  try {
    // A ping is answered with a pong that tells what this page sees; a ping may name a media
    // file to show.
    await listen("placeholder-ping", async (e) => {
      show("event", `${e.event}: ${JSON.stringify(e.payload)}`);
      const report = { ping: e.payload, window: currentWindow, bridge: bridgeKind, health, visits, origin };
      report.agent = navigator.userAgent;
      if (e.payload && typeof e.payload.media === "string") report.media = await showMedia(e.payload.media);
      await emit("placeholder-pong", report);
    });
    await emit("placeholder-ping", { at: new Date().toISOString() });
  } catch (error) {
    show("event", String(error), false);
  }
}

main();
