import { invoke, listen, emit, currentWindow } from "./bridge.js";

const show = (id, text, ok = true) => {
  const el = document.getElementById(id);
  el.textContent = text;
  el.className = ok ? "ok" : "error";
};

async function main() {
  show("window", currentWindow);
  try {
    const health = await invoke("db_health_check");
    show("bridge", "connected");
    show("health", JSON.stringify(health), health.ok === true);
  } catch (error) {
    show("bridge", String(error), false);
    return;
  }
  try {
    await listen("placeholder-ping", (e) => show("event", `${e.event}: ${JSON.stringify(e.payload)}`));
    await emit("placeholder-ping", { at: new Date().toISOString() });
  } catch (error) {
    show("event", String(error), false);
  }
}

main();
