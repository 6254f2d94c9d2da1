// Benchmark of the AI workspace's streamed answer: from the arrival of an `ai_chat_chunk`
// frame to the first animation frame after its text is in the page, against its floor: a
// bare page on the program's own origin (same session cookie, same bridge) that sends the
// same question and appends each chunk's text to a <pre>, with no framework and no Markdown.
// Both pages run in the same browser against the same `lumora --headless`, whose Gemini
// service is build/fake-services streaming a scripted answer:
//
// - short: five chunks, about 200 bytes, 20 ms apart;
// - long: about 20 KB in about 400 chunks, 10 ms apart, with a table, formulas and a code block.
//
// Every chunk carries a marker ("k17q") outside any formula, so its arrival in the page can be
// told from the text. An init script, installed before any page script, wraps WebSocket so its
// own message listener runs first and stamps `performance.now()` on each chunk event; a
// MutationObserver notes when the chunk's marker is in the thread (or the <pre>) and the next
// requestAnimationFrame is its paint. Each answer goes to a new library-scoped conversation
// (an earlier answer would already hold the markers). A fresh context per sample, pages
// alternated. Measured: the first chunk's time to paint (short and long answers), the p95 of
// chunk-to-paint over the long answer, and long tasks (over 50 ms) while it streams. Medians of
// the samples; ratios printed.
//
//   scripts/bench-ai-first-chunk.sh [samples]        (default 10; not run by ./test.sh)
//
// Aims (printed, never asserted): first chunk at most 1.5 × the floor, p95 at most 2 ×, no
// long task over 50 ms.
import { test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(__dirname, "../..");
const build = join(root, "build");
const kSamples = Number(process.env.LUMORA_BENCH_SAMPLES ?? 10);
const kFloorPath = "/__bench_ai_floor";

// --- the scripted answers --------------------------------------------------------------------

function shortAnswer(): string[] {
  return [
    "Refraction k0q is the bending of light ",
    "at k1q the boundary between two media, ",
    "because k2q its speed changes: $n = c/v$. ",
    "Glass k3q slows light to about two thirds ",
    "of k4q its speed in air.",
  ];
}

// About 20 KB in about 400 chunks: paragraphs, a table, formulas, a code block, paragraphs.
function longAnswer(): string[] {
  const chunks: string[] = [];
  let k = 0;
  const m = () => `k${k++}q`;
  chunks.push(`## Sampling and aliasing ${m()}\n\n`);
  for (let i = 0; i < 120; i++) chunks.push(`Sentence ${m()} about signals, sampling and filters here.${i % 8 === 7 ? "\n\n" : " "}`);
  chunks.push(`\n\n| item ${m()} | value | note |\n|---|---|---|\n`);
  for (let i = 0; i < 90; i++) chunks.push(`| row ${m()} | ${i * 3} | a short note on this row |\n`);
  chunks.push(`\nAfter the table ${m()}.\n\n`);
  for (let i = 0; i < 40; i++) chunks.push(`Formula ${m()}: $a_{${i}} = b^2 + \\frac{c}{${i + 1}}$ holds.${i % 5 === 4 ? "\n\n" : " "}`);
  chunks.push(`\n\n\`\`\`python\n# ${m()}\n`);
  for (let i = 0; i < 110; i++) chunks.push(`value_${m()} = compute(${i}, rate=44100)  # step\n`);
  chunks.push(`print("done ${m()}")\n\`\`\`\n\n`);
  while (chunks.join("").length < 20_000) chunks.push(`Closing ${m()} remark on the Nyquist rate and windows. `);
  return chunks;
}

// Gemini's streamed answer: one server-sent event per text.
function sse(text: string) {
  return `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }], role: "model" }, index: 0 }], modelVersion: "fake-model" })}\n\n`;
}

// --- the floor page --------------------------------------------------------------------------

const kFloorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font:14px sans-serif"><pre id="floor" style="white-space:pre-wrap;padding:16px"></pre><script>
const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
const out = document.getElementById("floor");
let conversation = null;
let next = 1;
window.__ready = new Promise((ready) => {
  ws.onopen = () => {
    ws.send(JSON.stringify({ kind: "invoke", id: next++, cmd: "plugin:event|listen", args: { event: "ai_chat_chunk" } }));
    ready(null);
  };
});
window.__send = (conversationId, content) => {
  conversation = conversationId;
  out.textContent = "";
  ws.send(JSON.stringify({ kind: "invoke", id: next++, cmd: "send_message", args: { conversationId, content } }));
};
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  if (m.kind !== "event" || m.event !== "ai_chat_chunk" || m.payload.conversationId !== conversation) return;
  out.append(m.payload.chunk);
};
</script></body></html>`;

// Installed before any page script: chunk arrival stamps, their paint, long tasks.
function instrument() {
  type Chunk = { at: number; marker: string; seen: number | null; painted: number | null };
  const w = window as unknown as Record<string, unknown>;
  const chunks: Chunk[] = [];
  w.__chunks = chunks;
  w.__longTasks = [] as number[];
  let first = 0; // the first chunk whose marker was not seen yet
  const check = () => {
    if (first >= chunks.length) return;
    const box = document.querySelector('[data-testid="thread"]') ?? document.getElementById("floor");
    const text = box?.textContent ?? "";
    const now = performance.now();
    while (first < chunks.length && text.includes(chunks[first].marker)) {
      const chunk = chunks[first++];
      chunk.seen = now;
      requestAnimationFrame(() => (chunk.painted = performance.now()));
    }
  };
  const Base = window.WebSocket;
  class Stamped extends Base {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      // Added before the page can add its own, so it runs first for every message.
      this.addEventListener("message", (e: MessageEvent) => {
        if (typeof e.data !== "string" || !e.data.includes('"ai_chat_chunk"')) return;
        const at = performance.now();
        const m = JSON.parse(e.data);
        if (m.kind !== "event" || m.event !== "ai_chat_chunk") return;
        const marker = /k\d+q/.exec(String(m.payload?.chunk ?? ""));
        if (marker) chunks.push({ at, marker: marker[0], seen: null, painted: null });
      });
    }
  }
  window.WebSocket = Stamped as typeof WebSocket;
  new MutationObserver(check).observe(document, { childList: true, subtree: true, characterData: true });
  try {
    new PerformanceObserver((list) => {
      if (chunks.length > 0) for (const e of list.getEntries()) (w.__longTasks as number[]).push(e.duration);
    }).observe({ type: "longtask", buffered: false });
  } catch {
    // no long-task timing in this browser
  }
}

// --- the program and its fake services ------------------------------------------------------

class Program {
  child: ChildProcess | null = null;
  fake: ChildProcess | null = null;
  fakePort = 0;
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
      GEMINI_API_KEY: "fake-gemini-key",
      LUMORA_GEMINI_BASE_URL: `http://127.0.0.1:${this.fakePort}/gemini`,
    };
  }
  async start() {
    const portFile = join(this.work, "fake.port");
    this.fake = spawn(join(build, "fake-services"), ["--port-file", portFile], { stdio: "ignore" });
    const deadline = Date.now() + 10_000;
    while (!existsSync(portFile)) {
      if (Date.now() > deadline) throw new Error("fake-services wrote no port");
      await new Promise((r) => setTimeout(r, 20));
    }
    this.fakePort = Number(readFileSync(portFile, "utf8").trim());
    for (const dir of [this.env.HOME, this.env.XDG_CONFIG_HOME, this.env.XDG_DATA_HOME, this.env.XDG_RUNTIME_DIR])
      mkdirSync(dir, { recursive: true, mode: 0o700 });
    const database = join(this.env.HOME, "Documents", "LUMORA", "Data", "lumora.sqlite");
    execFileSync(join(build, "lumora_seed_library"), [database, "lectures=3", "folders=1", "tags=0"], { env: this.env });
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
  invoke(cmd: string, args: unknown): string {
    return String(execFileSync(join(build, "lumora-invoke"), [cmd, JSON.stringify(args)], { env: this.env, maxBuffer: 64 << 20 }));
  }
  // The next Gemini stream asked with this question answers these chunks, `paceMs` apart.
  async script(question: string, chunks: string[], paceMs: number) {
    const res = await fetch(`http://127.0.0.1:${this.fakePort}/_fake/scripts`, {
      method: "POST",
      body: JSON.stringify({
        route: "gemini.stream",
        times: 1,
        match: { prompt: question },
        reply: {
          status: 200,
          headers: [["Content-Type", "text/event-stream"]],
          body64: "",
          streamed: true,
          pieces: chunks.map((c, i) => ({ bytes64: Buffer.from(sse(c)).toString("base64"), delayMs: i === 0 ? 0 : paceMs, gate: "" })),
          delayMs: 0,
          gate: "",
          failure: "none",
          close: false,
          echoCredential: false,
        },
      }),
    });
    if (!res.ok) throw new Error(`fake services script: ${res.status} ${await res.text()}`);
  }
  stop() {
    if (this.child?.pid) process.kill(this.child.pid, "SIGTERM");
    if (this.fake?.pid) process.kill(this.fake.pid, "SIGTERM");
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

interface Stream {
  first: number;
  p95: number;
  longTasks: number;
  longest: number;
}

// One answer in a page that was just loaded: the question sent, every chunk painted.
async function streamOnce(page: Page, which: "ours" | "floor", program: Program, question: string, chunks: string[], paceMs: number): Promise<Stream> {
  const conversation = JSON.parse(program.invoke("create_conversation", { scope: "library", title: question })) as { id: string };
  await program.script(question, chunks, paceMs);
  if (which === "ours") {
    await page.goto("/ai");
    await page.locator(`[data-conversation-id="${conversation.id}"]`).click();
    const input = page.getByPlaceholder("Ask anything about your lectures…");
    await input.fill(question);
    await input.press("Enter");
  } else {
    await page.goto(kFloorPath);
    await page.evaluate(async ([id, q]) => {
      const w = window as unknown as { __ready: Promise<void>; __send: (id: string, q: string) => void };
      await w.__ready;
      w.__send(id, q);
    }, [conversation.id, question] as const);
  }
  await page.waitForFunction(
    (n) => {
      const c = (window as unknown as { __chunks: Array<{ painted: number | null }> }).__chunks;
      return c.length === n && c.every((x) => x.painted !== null);
    },
    chunks.length,
    { timeout: 120_000, polling: 100 },
  );
  const { delays, longTasks } = await page.evaluate(() => {
    const w = window as unknown as { __chunks: Array<{ at: number; painted: number }>; __longTasks: number[] };
    return { delays: w.__chunks.map((c) => c.painted - c.at), longTasks: w.__longTasks };
  });
  const sorted = [...delays].sort((a, b) => a - b);
  return {
    first: delays[0],
    p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))],
    longTasks: longTasks.filter((d) => d > 50).length,
    longest: Math.max(0, ...longTasks),
  };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test("AI workspace: first streamed chunk to paint, and a 20 KB answer, against a bare <pre>", async ({ browser }) => {
  const work = mkdtempSync(join(tmpdir(), "lumora-bench-ai-"));
  const program = new Program(work);
  const short = shortAnswer();
  const long = longAnswer();
  try {
    await program.start();
    const r = {
      ours: { short: [] as number[], first: [] as number[], p95: [] as number[], longTasks: [] as number[], longest: [] as number[] },
      floor: { short: [] as number[], first: [] as number[], p95: [] as number[], longTasks: [] as number[], longest: [] as number[] },
    };
    let n = 0;
    for (let i = 0; i < kSamples; i++) {
      for (const which of i % 2 === 0 ? (["ours", "floor"] as const) : (["floor", "ours"] as const)) {
        const context = await freshContext(browser, program);
        const s = await streamOnce(await context.newPage(), which, program, `Short question ${n++}`, short, 20);
        r[which].short.push(s.first);
        const l = await streamOnce(await context.newPage(), which, program, `Long question ${n++}`, long, 10);
        r[which].first.push(l.first);
        r[which].p95.push(l.p95);
        r[which].longTasks.push(l.longTasks);
        r[which].longest.push(l.longest);
        await context.close();
      }
    }
    const ms = (v: number) => `${v.toFixed(1)} ms`;
    const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : "n/a");
    const m = (which: "ours" | "floor", key: keyof (typeof r)["ours"]) => median(r[which][key]);
    const lines = [
      `AI answer streaming, short ${short.length} chunks / ${short.join("").length} B, long ${long.length} chunks / ${long.join("").length} B, median of ${kSamples} samples (headless Chromium, same program):`,
      `  first chunk to paint, short   ours ${ms(m("ours", "short"))}   floor ${ms(m("floor", "short"))}`,
      `  first chunk to paint, long    ours ${ms(m("ours", "first"))}   floor ${ms(m("floor", "first"))}`,
      `  p95 chunk to paint, long      ours ${ms(m("ours", "p95"))}   floor ${ms(m("floor", "p95"))}`,
      `  long tasks > 50 ms, long (median count): ours ${m("ours", "longTasks")}, floor ${m("floor", "longTasks")}; longest (median) ours ${ms(m("ours", "longest"))}, floor ${ms(m("floor", "longest"))}`,
      "ratios (ours / floor, same run):",
      `  first chunk, short            = ${ratio(m("ours", "short"), m("floor", "short"))}   (aim <= 1.50)`,
      `  first chunk, long             = ${ratio(m("ours", "first"), m("floor", "first"))}   (aim <= 1.50)`,
      `  p95 chunk to paint            = ${ratio(m("ours", "p95"), m("floor", "p95"))}   (aim <= 2.00; no long task over 50 ms)`,
    ];
    console.log(lines.join("\n"));
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
