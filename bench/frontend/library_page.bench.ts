// Benchmark of the library page ("/lectures") with 2,000 lectures against its floor: a bare
// list of the same `lectures_list` answer, one plain <div> per lecture (title and date), no
// framework and no virtualisation, served on the program's own origin (same session cookie,
// same bridge). Both pages run in the same browser against the same `lumora --headless`.
//
// - Load: from navigation until a MutationObserver (installed before any page script) sees
//   the list's first row; a fresh context per sample, pages alternated, median of the samples.
// - Scroll: wheel steps of 400 px through the whole list (our grid, our dated list view, the
//   bare list), one animation frame after each step; the p95 of requestAnimationFrame
//   intervals and the long tasks (over 50 ms) while scrolling, medians over the samples.
//
//   scripts/bench-library-page.sh [samples]        (default 10; not run by ./test.sh)
//
// Aims (printed, never asserted): load at most 2.5 × the floor, p95 frame interval at most
// 1.25 × the floor, no long task over 50 ms while scrolling.
import { test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(__dirname, "../..");
const build = join(root, "build");
const kLectures = 2000;
const kSamples = Number(process.env.LUMORA_BENCH_SAMPLES ?? 10);
const kFloorPath = "/__bench_floor";
const kFilterJson = JSON.stringify({
  matchType: "All",
  conditions: [{ field: "isArchived", operator: "is_false", value: true }],
});

const kFloorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font:14px sans-serif"><div id="list"></div><script>
const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
ws.onopen = () => ws.send(JSON.stringify({ kind: "invoke", id: 1, cmd: "lectures_list", args: { filterJson: ${JSON.stringify(kFilterJson)} } }));
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  if (m.kind !== "reply" || m.id !== 1) return;
  const list = document.getElementById("list");
  for (const l of m.result) {
    const row = document.createElement("div");
    row.className = "row";
    row.style.padding = "8px 16px";
    row.textContent = l.title + " · " + l.createdAt;
    list.appendChild(row);
  }
};
</script></body></html>`;

// Installed before any page script: the time the first row appears, frame intervals while
// `__measuring` is set, and long tasks.
function instrument() {
  const w = window as unknown as Record<string, unknown>;
  w.__rendered = null;
  w.__frames = [] as number[];
  w.__longTasks = [] as number[];
  new MutationObserver((_, observer) => {
    if (document.querySelector("[data-lecture-id], .row")) {
      w.__rendered = performance.now();
      observer.disconnect();
      // Reported as a console message: waiting for it from the test side runs no script of
      // the test tool in the page while it loads (see loadTime).
      console.debug(`__rendered ${w.__rendered}`);
    }
  }).observe(document, { childList: true, subtree: true });
  try {
    new PerformanceObserver((list) => {
      if (w.__measuring) for (const e of list.getEntries()) (w.__longTasks as number[]).push(e.duration);
    }).observe({ type: "longtask", buffered: false });
  } catch {
    // no long-task timing in this browser
  }
  let last = 0;
  const frame = (t: number) => {
    if (w.__measuring && last) (w.__frames as number[]).push(t - last);
    last = t;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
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

// A fresh context with the session cookie and a signed-in user; the floor page is served at
// the program's origin.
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

// The time the first row appeared. Waited for through the page's console message rather than
// by polling the page: a poll makes the test tool load its own script into the page once the
// load event has fired (a task of about 40 ms in a trace), which lands inside the measured time
// of a page whose first row comes after its load event (the bare list's, waiting for its answer).
async function loadTime(page: Page, path: string): Promise<number> {
  const rendered = new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path}: no first row within 60 s`)), 60_000);
    page.on("console", (message) => {
      const m = /^__rendered (\S+)$/.exec(message.text());
      if (!m) return;
      clearTimeout(timer);
      resolve(Number(m[1]));
    });
  });
  await page.goto(path);
  return rendered;
}

// Wheel steps through the whole scrolling element; p95 frame interval and long tasks.
async function scrollThrough(page: Page, selector: string | null): Promise<{ p95: number; longTasks: number; steps: number }> {
  const box = selector ? await page.locator(selector).boundingBox() : { x: 0, y: 0, width: 1280, height: 800 };
  if (!box) throw new Error(`nothing to scroll: ${selector}`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(() => ((window as unknown as Record<string, unknown>).__measuring = true));
  const atEnd = () =>
    page.evaluate((sel) => {
      const el = sel ? document.querySelector(sel)! : document.scrollingElement!;
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    }, selector);
  let steps = 0;
  while (!(await atEnd()) && steps < 2000) {
    await page.mouse.wheel(0, 400);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    steps++;
  }
  const { frames, longTasks } = await page.evaluate(() => {
    const w = window as unknown as { __frames: number[]; __longTasks: number[]; __measuring: boolean };
    w.__measuring = false;
    return { frames: w.__frames, longTasks: w.__longTasks };
  });
  frames.sort((a, b) => a - b);
  return { p95: frames[Math.floor(frames.length * 0.95)] ?? 0, longTasks: longTasks.filter((d) => d > 50).length, steps };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test("library page with 2,000 lectures against a bare list", async ({ browser }) => {
  const work = mkdtempSync(join(tmpdir(), "lumora-bench-library-"));
  const program = new Program(work);
  try {
    await program.start();
    const load = { ours: [] as number[], floor: [] as number[] };
    const scroll = { grid: [] as number[], list: [] as number[], floor: [] as number[] };
    const longTasks = { grid: [] as number[], list: [] as number[], floor: [] as number[] };
    for (let i = 0; i < kSamples; i++) {
      for (const which of i % 2 === 0 ? (["ours", "floor"] as const) : (["floor", "ours"] as const)) {
        const context = await freshContext(browser, program);
        const page = await context.newPage();
        if (which === "ours") {
          load.ours.push(await loadTime(page, "/lectures"));
          const grid = await scrollThrough(page, '[data-testid="library-scroll"]');
          scroll.grid.push(grid.p95);
          longTasks.grid.push(grid.longTasks);
          await page.getByRole("button", { name: "List view" }).click();
          await page.locator('[data-testid="library-scroll"]').evaluate((el) => (el.scrollTop = 0));
          const list = await scrollThrough(page, '[data-testid="library-scroll"]');
          scroll.list.push(list.p95);
          longTasks.list.push(list.longTasks);
        } else {
          load.floor.push(await loadTime(page, kFloorPath));
          const floor = await scrollThrough(page, null);
          scroll.floor.push(floor.p95);
          longTasks.floor.push(floor.longTasks);
        }
        await context.close();
      }
    }
    const ms = (v: number) => `${v.toFixed(1)} ms`;
    const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : "n/a");
    const lines = [
      `library page, ${kLectures} lectures, median of ${kSamples} samples (headless Chromium, same program):`,
      `  load to first row     ours ${ms(median(load.ours))}   floor ${ms(median(load.floor))}`,
      `  p95 frame, grid       ours ${ms(median(scroll.grid))}   floor ${ms(median(scroll.floor))}`,
      `  p95 frame, list view  ours ${ms(median(scroll.list))}   floor ${ms(median(scroll.floor))}`,
      `  long tasks > 50 ms while scrolling (median count): grid ${median(longTasks.grid)}, list ${median(longTasks.list)}, floor ${median(longTasks.floor)}`,
      "ratios (ours / floor, same run):",
      `  load                         = ${ratio(median(load.ours), median(load.floor))}   (aim <= 2.50)`,
      `  p95 frame interval, grid     = ${ratio(median(scroll.grid), median(scroll.floor))}   (aim <= 1.25)`,
      `  p95 frame interval, list     = ${ratio(median(scroll.list), median(scroll.floor))}   (aim <= 1.25)`,
    ];
    console.log(lines.join("\n"));
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
