// Benchmark of the search palette over 10,000 lectures (index built) against its floor: a bare
// page on the program's own origin that sends the same `universal_search` on the input event
// of the last key and appends one plain row per hit. Both run in the same browser against the
// same `lumora --headless`.
//
// A sample types a query with a fixed key delay into a page that has gone quiet (no command
// awaiting its answer); the page stamps the last key with performance.now(), and "painted" is
// the first animation frame after a MutationObserver sees the hits (reported through the
// console, so the test tool runs no script in the page while it is measured). The palette
// waits for a pause in typing before it searches; that fixed pause is subtracted and printed
// apart, with the pause as measured (last key to the search leaving the page). A palette
// sample whose search left before the last key (a key came late on a busy machine) is typed
// again. A fresh context per sample, pages alternated, medians. Printed apart: the search's own
// round trip (leaving the page to its answer) from each page, so the page's share shows.
//
//   scripts/bench-search-palette.sh [samples]        (default 20; not run by ./test.sh)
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
  if (!query || e.target.value !== window.__target) return;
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

// Installed before any page script: the last key's time, the times `universal_search` left
// the page, the commands still awaiting an answer, and the first frame after hits appear
// once `__armed` is set (reported as "__painted <time>" on the console). A key resets the
// mark, so only hits drawn after the last key count.
function instrument() {
  const w = window as unknown as Record<string, unknown> & { __pending: Set<string>; __sends: number[]; __answers: number[] };
  w.__lastKey = 0;
  w.__painted = 0;
  w.__armed = false;
  w.__sends = [];
  w.__answers = [];
  w.__pending = new Set<string>();
  const searches = new Set<string>();
  w.__quietSince = performance.now();
  window.addEventListener(
    "keydown",
    () => {
      w.__lastKey = performance.now();
      w.__painted = 0;
    },
    true,
  );
  // Each socket's replies are stamped by a listener added when the socket is made, so before
  // any handler of the page: "answered" is when the reply arrived, not when the page had
  // finished drawing it.
  const sockets = new WeakMap<WebSocket, number>();
  let nextSocket = 0;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      const tag = nextSocket++;
      sockets.set(this, tag);
      this.addEventListener("message", (e: MessageEvent) => {
        try {
          const m = JSON.parse(String(e.data));
          if (m.kind !== "reply") return;
          w.__pending.delete(`${tag}:${m.id}`);
          if (searches.delete(`${tag}:${m.id}`)) w.__answers.push(performance.now());
          if (w.__pending.size === 0) w.__quietSince = performance.now();
        } catch {
          // not an envelope
        }
      });
    }
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (this: WebSocket, data: string | ArrayBufferLike | Blob | ArrayBufferView) {
    const socket = sockets.get(this);
    try {
      const m = JSON.parse(String(data));
      if (m.kind === "invoke") {
        w.__pending.add(`${socket}:${m.id}`);
        if (m.cmd === "universal_search") {
          w.__sends.push(performance.now());
          searches.add(`${socket}:${m.id}`);
        }
      }
    } catch {
      // not an envelope
    }
    return send.call(this, data);
  };
  new MutationObserver(() => {
    if (!w.__armed || w.__painted) return;
    if (!document.querySelector('[role="option"]')) return;
    const key = w.__lastKey;
    requestAnimationFrame(() => {
      if (w.__painted || w.__lastKey !== key) return;
      w.__painted = performance.now();
      console.debug(`__painted ${w.__painted}`);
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

// Waits until no command of the page awaits its answer, and none has for 300 ms.
async function quiet(page: Page) {
  await page.waitForFunction(() => {
    const w = window as unknown as { __pending: Set<string>; __quietSince: number };
    return w.__pending.size === 0 && performance.now() - w.__quietSince > 300;
  });
}

interface Sample {
  total: number; // last key to painted hits
  pause: number; // last key to the search leaving the page
  answer: number; // the search leaving the page to its answer arriving
  early: boolean; // a search left before the last key
}

// Types the query into the focused field; the time from the last key to the painted hits.
async function typeAndMeasure(page: Page, query: string): Promise<Sample> {
  await page.evaluate((q) => {
    const w = window as unknown as Record<string, unknown>;
    w.__armed = true;
    w.__target = q;
    w.__sends = [];
    w.__answers = [];
  }, query);
  const painted = new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`"${query}": no hits painted within 30 s`)), 30_000);
    page.on("console", (message) => {
      const m = /^__painted (\S+)$/.exec(message.text());
      if (!m) return;
      clearTimeout(timer);
      resolve(Number(m[1]));
    });
  });
  await page.keyboard.type(query, { delay: kKeyDelayMs });
  const at = await painted;
  const { lastKey, sends, answers } = await page.evaluate(() => {
    const w = window as unknown as { __lastKey: number; __sends: number[]; __answers: number[] };
    return { lastKey: w.__lastKey, sends: w.__sends, answers: w.__answers };
  });
  const after = sends.filter((t) => t >= lastKey);
  const sent = after.length ? after[0] : NaN;
  return {
    total: at - lastKey,
    pause: sent - lastKey,
    answer: (answers.find((t) => t >= sent) ?? NaN) - sent,
    early: sends.some((t) => t < lastKey),
  };
}

async function ours(browser: Browser, program: Program, query: string): Promise<Sample> {
  const context = await freshContext(browser, program);
  try {
    const page = await context.newPage();
    await page.goto("/");
    await page.getByRole("heading", { name: "Welcome to Lumora" }).waitFor();
    await page.keyboard.press("Control+k");
    await page.getByRole("textbox", { name: "Search" }).waitFor();
    await quiet(page);
    return await typeAndMeasure(page, query);
  } finally {
    await context.close();
  }
}

async function floor(browser: Browser, program: Program, query: string): Promise<Sample> {
  const context = await freshContext(browser, program);
  try {
    const page = await context.newPage();
    await page.goto(kFloorPath);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
    await page.locator("#q").focus();
    await quiet(page);
    return await typeAndMeasure(page, query);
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
    // The index built before measuring (the command answers once it is).
    const context = await freshContext(browser, program);
    const page = await context.newPage();
    await page.goto(kFloorPath);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
    const rebuilt = await page.evaluate(
      () =>
        new Promise<{ ok: boolean; value: unknown }>((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
          ws.onopen = () => ws.send(JSON.stringify({ kind: "invoke", id: 1, cmd: "rebuild_search_index", args: { full: true } }));
          ws.onmessage = (e) => {
            const m = JSON.parse(e.data);
            if (m.kind === "reply" && m.id === 1) resolve({ ok: m.ok, value: m.ok ? m.result : m.error });
          };
        }),
    );
    await context.close();
    if (!rebuilt.ok) throw new Error(`rebuild_search_index failed: ${JSON.stringify(rebuilt.value)}`);
    console.log(`index: ${JSON.stringify(rebuilt.value)}`);

    const times = {
      ours: [] as number[],
      oursTotal: [] as number[],
      pause: [] as number[],
      oursAnswer: [] as number[],
      floor: [] as number[],
      floorAnswer: [] as number[],
    };
    let retyped = 0;
    const oursSample = async (query: string) => {
      for (let attempt = 0; ; attempt++) {
        const sample = await ours(browser, program, query);
        if (!sample.early && !Number.isNaN(sample.pause)) {
          times.oursTotal.push(sample.total);
          times.ours.push(sample.total - kPauseMs);
          times.pause.push(sample.pause);
          times.oursAnswer.push(sample.answer);
          return;
        }
        retyped++;
        if (attempt >= 4) throw new Error(`"${query}": the palette searched before the last key in 5 attempts`);
      }
    };
    const floorSample = async (query: string) => {
      const sample = await floor(browser, program, query);
      if (sample.early || Number.isNaN(sample.pause)) throw new Error(`floor "${query}": search not sent on the last key`);
      times.floor.push(sample.total);
      times.floorAnswer.push(sample.answer);
    };
    for (let i = 0; i < kSamples; i++) {
      const query = kQueries[i % kQueries.length];
      if (i % 2 === 0) {
        await oursSample(query);
        await floorSample(query);
      } else {
        await floorSample(query);
        await oursSample(query);
      }
    }
    const o = median(times.ours);
    const f = median(times.floor);
    console.log(
      `palette: last key to painted hits ${o.toFixed(1)} ms after the fixed ${kPauseMs} ms pause (${median(times.oursTotal).toFixed(1)} ms in all; pause as measured ${median(times.pause).toFixed(1)} ms), median of ${kSamples}${retyped ? `, ${retyped} typed again` : ""}`,
    );
    console.log(`floor:   last key to painted rows ${f.toFixed(1)} ms, median of ${kSamples}`);
    console.log(
      `search:  sent to answered ${median(times.oursAnswer).toFixed(1)} ms from the palette, ${median(times.floorAnswer).toFixed(1)} ms from the floor`,
    );
    console.log(`ratio:   ${(o / f).toFixed(2)} × (aim ≤ 1.5 ×)`);
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
