// Benchmark of the notes workspace's transcript panel on a 3-hour meeting (3,000 transcript
// lines, about 25,000 words) against its floor: a bare page on the program's own origin (same
// session cookie, same bridge) that asks `transcript_get`, splits the lines and appends one
// plain <div> per line, with no framework and no virtualisation; its search box rebuilds the
// list from the lines that contain the text. Both pages run in the same browser against the
// same `lumora --headless`.
//
// - Open: from navigation to "/notes?noteId=…&tab=transcript" (the floor: its own address)
//   until the first line is painted (the first animation frame after a MutationObserver,
//   installed before any page script, sees a line). A fresh context per sample, pages
//   alternated; in each context the first load is cold (nothing cached) and a second load in
//   a new page of the same context has the page's chunks in the browser's cache.
// - Scroll: wheel steps of 400 px through every line, one animation frame after each; the p95
//   of requestAnimationFrame intervals and the long tasks (over 50 ms) while scrolling.
// - Search: one keystroke in the search box until the filtered lines are painted.
// Medians of the samples; ratios printed.
//
//   scripts/bench-notes-transcript.sh [samples]        (default 10; not run by ./test.sh)
//
// Aims (printed, never asserted): open at most 1.5 × the floor with the chunks cached (cold
// printed apart), scroll p95 at most 1.25 × with no long task over 50 ms, search at most 1.5 ×.
import { test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(__dirname, "../..");
const build = join(root, "build");
const kSamples = Number(process.env.LUMORA_BENCH_SAMPLES ?? 10);
const kLectureId = "lecture-00000";
const kLines = 3000;
const kLinesPerAppend = 100;
const kFloorPath = "/__bench_transcript_floor";
const kOursPath = `/notes?noteId=${kLectureId}&tab=transcript`;

// Seven to nine words a line (the speaker label counts two), "zebra" in every tenth: the search keystroke "z" keeps 300 lines.
const kWords = ["budget", "roadmap", "hiring", "launch", "metrics", "design", "review", "customer", "pricing", "quarter", "team", "plan"];
function transcriptChunks(): string[] {
  const chunks: string[] = [];
  for (let start = 0; start < kLines; start += kLinesPerAppend) {
    const lines: string[] = [];
    for (let i = start; i < start + kLinesPerAppend; i++) {
      const words = Array.from({ length: 5 + (i % 3) }, (_, k) => kWords[(i * 7 + k * 5) % kWords.length]);
      if (i % 10 === 0) words[3] = "zebra";
      lines.push(`[Speaker ${(i % 4) + 1}]: ${words.join(" ")}.`);
    }
    chunks.push(lines.join("\n"));
  }
  return chunks;
}

const kFloorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font:14px sans-serif"><input id="search" placeholder="Search in transcript..."><div id="list"></div><script>
const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
let lines = [];
const list = document.getElementById("list");
function show(shown) {
  const fragment = document.createDocumentFragment();
  for (const line of shown) {
    const row = document.createElement("div");
    row.className = "row";
    row.style.padding = "8px 16px";
    row.textContent = line;
    fragment.appendChild(row);
  }
  list.replaceChildren(fragment);
}
ws.onopen = () => ws.send(JSON.stringify({ kind: "invoke", id: 1, cmd: "transcript_get", args: { lectureId: ${JSON.stringify(kLectureId)} } }));
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  if (m.kind !== "reply" || m.id !== 1) return;
  lines = m.result.split("\\n").filter((l) => l.trim() !== "");
  show(lines);
};
document.getElementById("search").addEventListener("input", (e) => {
  const wanted = e.target.value.toLowerCase();
  show(lines.filter((l) => l.toLowerCase().includes(wanted)));
});
</script></body></html>`;

// Installed before any page script: the paint of the first line (and, once armed, of the first
// line after a search), frame intervals while `__measuring` is set, and long tasks.
function instrument() {
  const w = window as unknown as Record<string, unknown>;
  const kLine = '[data-testid="transcript-line"], .row';
  w.__frames = [] as number[];
  w.__longTasks = [] as number[];
  w.__searchArmed = false;
  const report = (what: string) => requestAnimationFrame(() => console.debug(`${what} ${performance.now()}`));
  new MutationObserver(() => {
    if (!w.__opened && document.querySelector(kLine)) {
      w.__opened = true;
      report("__painted");
    }
    if (w.__searchArmed) {
      const shown = [...document.querySelectorAll(kLine)];
      if (shown.length > 0 && shown.every((line) => line.textContent?.includes("zebra"))) {
        w.__searchArmed = false;
        report("__searched");
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
  window.addEventListener(
    "keydown",
    () => {
      if (w.__searchArmed) w.__keyAt = performance.now();
    },
    true,
  );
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
    execFileSync(join(build, "lumora_seed_library"), [database, "lectures=1", "folders=0", "tags=0"], { env: this.env });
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
  invoke(cmd: string, args: unknown) {
    return execFileSync(join(build, "lumora-invoke"), [cmd, JSON.stringify(args)], { env: this.env, maxBuffer: 64 << 20 });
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

// A page's console line "<name> <time>", once.
function reported(page: Page, name: string, what: string): Promise<number> {
  return new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: no ${name} within 60 s`)), 60_000);
    const listener = (message: { text(): string }) => {
      const m = new RegExp(`^${name} (\\S+)$`).exec(message.text());
      if (!m) return;
      clearTimeout(timer);
      page.off("console", listener);
      resolve(Number(m[1]));
    };
    page.on("console", listener);
  });
}

// From navigation (the page's own time origin) to the first painted line.
async function openTime(page: Page, path: string): Promise<number> {
  const painted = reported(page, "__painted", path);
  await page.goto(path);
  return painted;
}

async function scrollThrough(page: Page, selector: string | null): Promise<{ p95: number; longTasks: number }> {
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
  while (!(await atEnd()) && steps < 5000) {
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
  return { p95: frames[Math.floor(frames.length * 0.95)] ?? 0, longTasks: longTasks.filter((d) => d > 50).length };
}

// One keystroke ("z") in the search box until the first filtered line is painted.
async function searchTime(page: Page): Promise<number> {
  const field = page.getByPlaceholder("Search in transcript...");
  await field.focus();
  await page.evaluate(() => ((window as unknown as Record<string, unknown>).__searchArmed = true));
  const searched = reported(page, "__searched", "search");
  await page.keyboard.press("z");
  const end = await searched;
  const start = await page.evaluate(() => (window as unknown as { __keyAt: number }).__keyAt);
  return end - start;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test("transcript panel with a 3-hour transcript against a bare list", async ({ browser }) => {
  const work = mkdtempSync(join(tmpdir(), "lumora-bench-transcript-"));
  const program = new Program(work);
  try {
    await program.start();
    for (const chunk of transcriptChunks()) program.invoke("transcript_append", { lectureId: kLectureId, text: chunk });
    const words = JSON.parse(String(program.invoke("transcript_get", { lectureId: kLectureId })))
      .split(/\s+/)
      .filter((w: string) => w).length;

    const open = { cold: [] as number[], ours: [] as number[], floorCold: [] as number[], floor: [] as number[] };
    const scroll = { ours: [] as number[], floor: [] as number[] };
    const longTasks = { ours: [] as number[], floor: [] as number[] };
    const search = { ours: [] as number[], floor: [] as number[] };
    for (let i = 0; i < kSamples; i++) {
      for (const which of i % 2 === 0 ? (["ours", "floor"] as const) : (["floor", "ours"] as const)) {
        const context = await freshContext(browser, program);
        const path = which === "ours" ? kOursPath : kFloorPath;
        const first = await context.newPage();
        (which === "ours" ? open.cold : open.floorCold).push(await openTime(first, path));
        await first.close();
        const page = await context.newPage();
        (which === "ours" ? open.ours : open.floor).push(await openTime(page, path));
        const scrolled = await scrollThrough(page, which === "ours" ? '[data-testid="transcript-scroll"]' : null);
        scroll[which].push(scrolled.p95);
        longTasks[which].push(scrolled.longTasks);
        search[which].push(await searchTime(page));
        await context.close();
      }
    }
    const ms = (v: number) => `${v.toFixed(1)} ms`;
    const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : "n/a");
    const lines = [
      `transcript panel, ${kLines} lines / ${words} words, median of ${kSamples} samples (headless Chromium, same program):`,
      `  open, chunks cached     ours ${ms(median(open.ours))}   floor ${ms(median(open.floor))}`,
      `  open, cold              ours ${ms(median(open.cold))}   floor ${ms(median(open.floorCold))}`,
      `  p95 frame, scrolling    ours ${ms(median(scroll.ours))}   floor ${ms(median(scroll.floor))}`,
      `  long tasks > 50 ms while scrolling (median count): ours ${median(longTasks.ours)}, floor ${median(longTasks.floor)}`,
      `  search keystroke        ours ${ms(median(search.ours))}   floor ${ms(median(search.floor))}`,
      "ratios (ours / floor, same run):",
      `  open, chunks cached     = ${ratio(median(open.ours), median(open.floor))}   (aim <= 1.50)`,
      `  open, cold              = ${ratio(median(open.cold), median(open.floorCold))}`,
      `  p95 frame interval      = ${ratio(median(scroll.ours), median(scroll.floor))}   (aim <= 1.25)`,
      `  search keystroke        = ${ratio(median(search.ours), median(search.floor))}   (aim <= 1.50)`,
    ];
    console.log(lines.join("\n"));
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
