// Benchmark of the search palette over 10,000 lectures (index built) against its floor: a bare
// page on the program's own origin that sends the same `universal_search` on the same input
// event and appends one plain row per hit. Both run in the same browser against the same
// `lumora --headless`.
//
// A sample types a query with a fixed key delay; the page stamps the last key with
// performance.now(), and "painted" is the first animation frame after a MutationObserver sees
// the hits. The palette waits for a pause in typing before it searches; that fixed pause is
// subtracted and printed apart. A fresh context per sample, pages alternated, medians.
//
//   npx playwright test -c bench/frontend/playwright.config.ts search_palette   (not run by ./test.sh)
//
// Aim (printed, never asserted): the palette's latency at most 1.5 × the floor's.
import { test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(__dirname, "../..");
const build = join(root, "build");
const kLectures = 10_000;
const kSamples = Number(process.env.LUMORA_BENCH_SAMPLES ?? 20);
const kKeyDelayMs = 40;
// The palette's pause after the last key (stores/searchPalette.ts, kSearchPauseMs).
const kPauseMs = 150;
const kFloorPath = "/__bench_palette_floor";
const kQueries = ["fourier", "quantum", "hanseatic", "division", "linear", "thermo", "lecture 42", "cell", "maps", "states"];

const kFloorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font:14px sans-serif"><input id="q" aria-label="Search"><div id="hits"></div><script>
const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
let next = 1, latest = 0;
ws.onopen = () => { window.__ready = true; };
document.getElementById("q").addEventListener("input", (e) => {
  const query = e.target.value.trim();
  if (!query) return;
  latest = next++;
  ws.send(JSON.stringify({ kind: "invoke", id: latest, cmd: "universal_search", args: { query, filters: {}, sort: "relevance", limitPerType: 10 } }));
});
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  if (m.kind !== "reply" || m.id !== latest || !m.ok) return;
  const list = document.getElementById("hits");
  list.textContent = "";
  for (const hit of m.result.bestOverall || []) {
    const row = document.createElement("div");
    row.setAttribute("role", "option");
    row.textContent = (hit.title || "Untitled") + " · " + hit.entityType;
    list.appendChild(row);
  }
};
</script></body></html>`;

// Installed before any page script: the last key's time, and the first frame after hits
// appear once `__armed` is set.
function instrument() {
  const w = window as unknown as Record<string, unknown>;
  w.__lastKey = 0;
  w.__painted = 0;
  w.__armed = false;
  window.addEventListener("keydown", () => (w.__lastKey = performance.now()), true);
  new MutationObserver(() => {
    if (!w.__armed || w.__painted) return;
    if (!document.querySelector('[role="option"]')) return;
    requestAnimationFrame(() => {
      if (!w.__painted) w.__painted = performance.now();
    });
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

class Program {
  child: ChildProcess | null = null;
  origin = "";
  token = "";
  constructor(readonly work: string) {}
  get env() {
    return {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      HOME: join(this.work, "home"),
      XDG_CONFIG_HOME: join(this.work, "config"),
      XDG_DATA_HOME: join(this.work, "data"),
      XDG_RUNTIME_DIR: join(this.work, "run"),
    };
  }
  async start() {
    for (const dir of Object.values(this.env).slice(2)) mkdirSync(dir as string, { recursive: true, mode: 0o700 });
    const database = join(this.env.HOME, "Documents", "LUMORA", "Data", "lumora.sqlite");
    execFileSync(join(build, "lumora_seed_library"), [database, `lectures=${kLectures}`], { env: this.env });
    const child = spawn(join(build, "lumora"), ["--headless"], { env: this.env, stdio: ["ignore", "pipe", "ignore"] });
    this.child = child;
    const address = await new Promise<string>((res, rej) => {
      let out = "";
      const timer = setTimeout(() => rej(new Error("lumora printed no address")), 30_000);
      child.stdout?.on("data", (d) => {
        out += String(d);
        const m = /Open (http:\/\/\S+) in a browser/.exec(out);
        if (m) {
          clearTimeout(timer);
          res(m[1]);
        }
      });
    });
    const url = new URL(address);
    this.origin = url.origin;
    this.token = url.searchParams.get("token") ?? "";
  }
  stop() {
    if (this.child?.pid) process.kill(this.child.pid, "SIGTERM");
  }
}

const kSignedIn = [
  {
    name: "lumora_auth_user",
    value: JSON.stringify({ uid: "b", email: "bench@example.org", displayName: "Bench", photoURL: null, providerId: "password", emailVerified: true }),
  },
  { name: "hasSeenOnboarding", value: "true" },
  { name: "hasSetupStoragePath", value: "true" },
];

async function freshContext(browser: Browser, program: Program): Promise<BrowserContext> {
  const context = await browser.newContext({
    baseURL: program.origin,
    storageState: { cookies: [], origins: [{ origin: program.origin, localStorage: kSignedIn }] },
  });
  const answer = await context.request.post("/bridge/session", { headers: { "X-Lumora-Token": program.token } });
  if (answer.status() !== 204) throw new Error(`token exchange answered ${answer.status()}`);
  await context.addInitScript(instrument);
  await context.route(`**${kFloorPath}`, (route) => route.fulfill({ contentType: "text/html", body: kFloorPage }));
  return context;
}

// Types the query into the focused field; the time from the last key to the painted hits.
async function typeAndMeasure(page: Page, query: string): Promise<number> {
  await page.evaluate(() => ((window as unknown as Record<string, unknown>).__armed = true));
  await page.keyboard.type(query, { delay: kKeyDelayMs });
  await page.waitForFunction(() => (window as unknown as { __painted: number }).__painted > 0, null, { timeout: 30_000 });
  return page.evaluate(() => {
    const w = window as unknown as { __painted: number; __lastKey: number };
    return w.__painted - w.__lastKey;
  });
}

async function ours(browser: Browser, program: Program, query: string): Promise<number> {
  const context = await freshContext(browser, program);
  try {
    const page = await context.newPage();
    await page.goto("/");
    await page.getByRole("heading", { name: "Welcome to Lumora" }).waitFor();
    await page.keyboard.press("Control+k");
    await page.getByRole("textbox", { name: "Search" }).waitFor();
    return (await typeAndMeasure(page, query)) - kPauseMs;
  } finally {
    await context.close();
  }
}

async function floor(browser: Browser, program: Program, query: string): Promise<number> {
  const context = await freshContext(browser, program);
  try {
    const page = await context.newPage();
    await page.goto(kFloorPath);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
    await page.locator("#q").focus();
    return typeAndMeasure(page, query);
  } finally {
    await context.close();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test("search palette over 10,000 lectures against a bare page", async ({ browser }) => {
  const work = mkdtempSync(join(tmpdir(), "lumora-bench-palette-"));
  const program = new Program(work);
  try {
    await program.start();
    // The index built before measuring.
    const context = await freshContext(browser, program);
    const page = await context.newPage();
    await page.goto(kFloorPath);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
    await page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
          ws.onopen = () => ws.send(JSON.stringify({ kind: "invoke", id: 1, cmd: "rebuild_search_index", args: { full: true } }));
          ws.onmessage = () => resolve();
        }),
    );
    await context.close();

    const times = { ours: [] as number[], floor: [] as number[] };
    for (let i = 0; i < kSamples; i++) {
      const query = kQueries[i % kQueries.length];
      if (i % 2 === 0) {
        times.ours.push(await ours(browser, program, query));
        times.floor.push(await floor(browser, program, query));
      } else {
        times.floor.push(await floor(browser, program, query));
        times.ours.push(await ours(browser, program, query));
      }
    }
    const o = median(times.ours);
    const f = median(times.floor);
    console.log(`palette: last key to painted hits ${o.toFixed(1)} ms (plus the fixed ${kPauseMs} ms pause), median of ${kSamples}`);
    console.log(`floor:   last key to painted rows ${f.toFixed(1)} ms`);
    console.log(`ratio:   ${(o / f).toFixed(2)} × (aim ≤ 1.5 ×)`);
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
