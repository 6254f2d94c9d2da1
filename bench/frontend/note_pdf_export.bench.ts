// Benchmark of the item view's PDF export on a long meeting (a 3-hour transcript of 3,000
// lines, a Markdown summary, notes, 40 PNG screenshots of about 200 KB each) against its
// floor: a bare page on the program's own origin (same session cookie, same bridge) that
// reads the same screenshots with `read_file_as_base64`, four at a time, lays the same lines
// and images into one jsPDF document (no cleaning, no styles, no headings) and sends it with
// `save_pdf_base64`. Both run in the same browser against the same `lumora --headless`, and
// both write into the program's download folder.
//
// - Ours: from the click on "Export PDF" (a capture-phase listener installed before any page
//   script) until the success toast is painted (the first animation frame after a
//   MutationObserver sees it). The PDF library loads on this first export, as it does for a
//   user.
// - Floor: from its start until its own success line is painted; it loads the same library
//   version (node_modules/jspdf, served on the same origin) within that time.
// A fresh context per run, ours and the floor alternated. Medians of the runs; the ratio, the
// size of the `save_pdf_base64` message and the pages of each written file are printed, and
// the processor time each side took within its measured time: the page's main thread, the
// browser's drawing process (the window is composited without a graphics card here) and the
// program. On a busy machine these tell the work apart from the waiting for a core.
//
//   scripts/bench-note-pdf-export.sh [runs]        (default 5; not run by ./test.sh)
//
// Aim (printed, never asserted): ours at most 1.5 × the floor.
import { test, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const root = resolve(__dirname, "../..");
const build = join(root, "build");
const kRuns = Number(process.env.LUMORA_BENCH_SAMPLES ?? 5);
const kLectureId = "lecture-00000";
const kLines = 3000;
const kLinesPerAppend = 100;
const kShots = 40;
const kFloorPath = "/__bench_pdf_floor";
const kFloorLibrary = "/__bench_pdf_floor/jspdf.umd.min.js";
const kOursPath = `/notes?noteId=${kLectureId}&tab=summary`;

const kWords = ["budget", "roadmap", "hiring", "launch", "metrics", "design", "review", "customer", "pricing", "quarter", "team", "plan"];
function transcriptChunks(): string[] {
  const chunks: string[] = [];
  for (let start = 0; start < kLines; start += kLinesPerAppend) {
    const lines: string[] = [];
    for (let i = start; i < start + kLinesPerAppend; i++) {
      const words = Array.from({ length: 7 + (i % 5) }, (_, k) => kWords[(i * 7 + k * 5) % kWords.length]);
      lines.push(`[Speaker ${(i % 4) + 1}]: ${words.join(" ")}.`);
    }
    chunks.push(lines.join("\n"));
  }
  return chunks;
}

function summaryMarkdown(): string {
  const parts = ["# Quarterly planning", "", "The team reviewed the **budget**, the roadmap and hiring.", ""];
  for (let s = 1; s <= 6; s++) {
    parts.push(`## Topic ${s}`, "", `Discussion of topic ${s}: the pricing review and the customer metrics for the quarter.`, "");
    for (let b = 1; b <= 5; b++) parts.push(`- Point ${b} of topic ${s}, with its owner and its date`);
    parts.push("", `- [ ] Follow up on topic ${s}`, `- [x] Shared the notes of topic ${s}`, "", "---", "");
  }
  return parts.join("\n");
}

function notesHtml(): string {
  const parts = ["<h1>Agenda</h1>"];
  for (let s = 1; s <= 8; s++) {
    parts.push(`<h2>Item ${s}</h2><p>Notes on item ${s}: the launch plan and the design review.</p><ul>`);
    for (let b = 1; b <= 4; b++) parts.push(`<li><p>Detail ${b} of item ${s}</p></li>`);
    parts.push(`</ul><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>Task of item ${s}</p></li></ul>`);
  }
  return parts.join("");
}

// The floor: the same data fetched before the start; at the start the library, then the reads
// (four at a time) beside it, one document, the write.
const kFloorPage = `<!doctype html><html><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font:14px sans-serif"><div id="status">loading</div><script>
const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
let nextId = 1;
const waiting = new Map();
function call(cmd, args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    ws.send(JSON.stringify({ kind: "invoke", id, cmd, args }));
  });
}
ws.onmessage = (e) => {
  const m = JSON.parse(e.data);
  if (m.kind !== "reply" || !waiting.has(m.id)) return;
  const w = waiting.get(m.id);
  waiting.delete(m.id);
  m.ok ? w.resolve(m.result) : w.reject(new Error(String(m.error)));
};
function library() {
  return new Promise((resolve, reject) => {
    const s = document.createElement("script");
    s.src = ${JSON.stringify(kFloorLibrary)};
    s.onload = () => resolve(window.jspdf.jsPDF);
    s.onerror = reject;
    document.head.append(s);
  });
}
let data = null;
ws.onopen = async () => {
  const lectureId = ${JSON.stringify(kLectureId)};
  const [transcript, summary, notes, shots] = await Promise.all([
    call("transcript_get", { lectureId }),
    call("summary_get", { lectureId }),
    call("notes_get", { lectureId }),
    call("screenshots_get", { lectureId }),
  ]);
  const text = new DOMParser().parseFromString(notes || "", "text/html").body;
  const noteLines = [...text.querySelectorAll("h1,h2,h3,p")].map((n) => n.textContent);
  // The transcript's lines as the report prints them: without their speaker labels, blanks left out.
  const spoken = transcript.split("\\n").map((l) => l.replace(/^\\[.*?\\]:\\s*/, "").trim()).filter((l) => l);
  data = { lines: [...(summary || "").split("\\n"), ...noteLines, ...spoken], shots };
  document.getElementById("status").textContent = "ready";
};
window.__floorRun = async (path) => {
  const start = performance.now();
  const [jsPDF, images] = await Promise.all([
    library(),
    (async () => {
      const out = new Array(data.shots.length).fill(null);
      let next = 0;
      const worker = async () => {
        while (next < data.shots.length) {
          const i = next++;
          out[i] = await call("read_file_as_base64", { path: data.shots[i].filePath });
        }
      };
      await Promise.all(Array.from({ length: Math.min(4, data.shots.length) }, worker));
      return out;
    })(),
  ]);
  const doc = new jsPDF({ unit: "mm", format: "a4" });
  doc.setFont("helvetica", "normal");
  doc.setFontSize(9.5);
  let y = 22;
  for (const line of data.lines) {
    for (const piece of doc.splitTextToSize(line, 174)) {
      if (y + 4.8 > 265) { doc.addPage(); y = 22; }
      doc.text(piece, 18, y + 3.4);
      y += 4.8;
    }
  }
  for (let i = 0; i < images.length; i += 2) {
    if (y + 60 > 265) { doc.addPage(); y = 22; }
    images.slice(i, i + 2).forEach((image, col) => doc.addImage(image, "PNG", 18 + col * 92, y, 82, 46));
    y += 56;
  }
  const written = await call("save_pdf_base64", { path, base64Content: doc.output("datauristring") });
  const status = document.getElementById("status");
  status.textContent = "Saved to: " + written;
  await new Promise((r) => requestAnimationFrame(() => r(null)));
  return performance.now() - start;
};
</script></body></html>`;

// Installed before any page script: the click on "Export PDF" and the paint of its toast.
function instrument() {
  const w = window as unknown as Record<string, unknown>;
  document.addEventListener(
    "click",
    (e) => {
      const button = (e.target as Element | null)?.closest?.("button");
      if (button?.textContent?.trim() === "Export PDF") {
        w.__clickAt = performance.now();
        w.__toastAt = undefined;
      }
    },
    true,
  );
  new MutationObserver((records) => {
    if (w.__clickAt === undefined || w.__toastAt !== undefined) return;
    for (const r of records)
      for (const node of r.addedNodes)
        if (node.textContent?.includes("Exported successfully to:")) {
          w.__toastAt = -1;
          requestAnimationFrame(() => (w.__toastAt = performance.now()));
          return;
        }
  }).observe(document, { childList: true, subtree: true });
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
  get dataFolder() {
    return join(this.env.HOME, "Documents", "LUMORA", "Data");
  }
  // The screenshots (distinct noise pictures, so that none compresses away) and the library,
  // written before the program starts.
  seed() {
    for (const dir of Object.values(this.env).slice(2)) mkdirSync(dir as string, { recursive: true, mode: 0o700 });
    const shots = join(this.dataFolder, "screenshots");
    mkdirSync(shots, { recursive: true });
    execFileSync("ffmpeg", [
      "-loglevel", "error", "-f", "lavfi", "-i", "color=c=gray:s=300x224:r=1,noise=alls=100:allf=t+u",
      "-frames:v", String(kShots), "-pix_fmt", "rgb24", join(shots, "shot-%02d.png"),
    ]);
    const summary = join(this.work, "summary.md");
    writeFileSync(summary, summaryMarkdown());
    execFileSync(
      join(build, "lumora_seed_library"),
      [join(this.dataFolder, "lumora.sqlite"), "lectures=1", "folders=0", "tags=0", "summaries=1", `summary_file=${summary}`, `screenshot_dir=${shots}`],
      { env: this.env },
    );
    return readdirSync(shots).map((f) => statSync(join(shots, f)).size);
  }
  async start() {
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

const kLibrary = readFileSync(join(root, "frontend", "node_modules", "jspdf", "dist", "jspdf.umd.min.js"));

async function freshContext(browser: Browser, program: Program): Promise<BrowserContext> {
  const context = await browser.newContext({
    baseURL: program.origin,
    storageState: { cookies: [], origins: [{ origin: program.origin, localStorage: kSignedIn }] },
  });
  const answer = await context.request.post("/bridge/session", { headers: { "X-Lumora-Token": program.token } });
  if (answer.status() !== 204) throw new Error(`token exchange answered ${answer.status()}`);
  await context.addInitScript(instrument);
  await context.route(`**${kFloorPath}`, (route) => route.fulfill({ contentType: "text/html", body: kFloorPage }));
  await context.route(`**${kFloorLibrary}`, (route) => route.fulfill({ contentType: "text/javascript", body: kLibrary }));
  return context;
}

interface Cpu {
  page: number;
  drawing: number;
  program: number;
}

// Processor seconds so far: the page's main thread (counted from the meter's start), the
// browser's GPU process, the program.
async function cpuMeter(page: Page, browser: Browser, program: Program): Promise<() => Promise<Cpu>> {
  const session = await page.context().newCDPSession(page);
  await session.send("Performance.enable");
  const whole = await browser.newBrowserCDPSession();
  return async () => {
    const { metrics } = await session.send("Performance.getMetrics");
    const { processInfo } = (await whole.send("SystemInfo.getProcessInfo" as never)) as unknown as {
      processInfo: { type: string; cpuTime: number }[];
    };
    const stat = readFileSync(`/proc/${program.child?.pid}/stat`, "utf8").split(") ")[1].split(" ");
    return {
      page: metrics.find((m) => m.name === "ThreadTime")?.value ?? 0,
      drawing: processInfo.filter((p) => p.type === "GPU").reduce((sum, p) => sum + p.cpuTime, 0),
      program: (Number(stat[11]) + Number(stat[12])) / 100,
    };
  };
}

function cpuSpent(before: Cpu, after: Cpu): Cpu {
  return { page: after.page - before.page, drawing: after.drawing - before.drawing, program: after.program - before.program };
}

// The size of the page's `save_pdf_base64` message, once sent.
function savedPayload(page: Page): Promise<number> {
  return new Promise((resolvePayload) => {
    page.on("websocket", (ws) =>
      ws.on("framesent", (f) => {
        const text = String(f.payload);
        if (text.includes('"cmd":"save_pdf_base64"')) resolvePayload(Buffer.byteLength(text));
      }),
    );
  });
}

async function oursRun(context: BrowserContext, file: string, browser: Browser, program: Program): Promise<{ ms: number; bytes: number; cpu: Cpu }> {
  const page = await context.newPage();
  const payload = savedPayload(page);
  await page.goto(kOursPath);
  await page.getByRole("button", { name: "Export as PDF" }).click();
  const dialog = page.getByRole("dialog", { name: "Export as PDF" });
  // Everything the report holds is loaded, and the default folder is known.
  await dialog.getByText(`Screenshots (${kShots})`).waitFor();
  await dialog.getByText("Transcript", { exact: true }).waitFor();
  await dialog.getByText("Notes", { exact: true }).waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="pdf-destination"]')?.textContent?.includes("Choose destination"));
  await dialog.getByPlaceholder("Meeting_Notes").fill(file);
  const cpuNow = await cpuMeter(page, browser, program);
  const before = await cpuNow();
  await dialog.getByRole("button", { name: "Export PDF" }).click();
  await page.waitForFunction(() => ((window as unknown as { __toastAt?: number }).__toastAt ?? -1) > 0, null, { timeout: 300_000, polling: 50 });
  const cpu = cpuSpent(before, await cpuNow());
  const ms = await page.evaluate(() => {
    const w = window as unknown as { __toastAt: number; __clickAt: number };
    return w.__toastAt - w.__clickAt;
  });
  return { ms, bytes: await payload, cpu };
}

async function floorRun(context: BrowserContext, path: string, browser: Browser, program: Program): Promise<{ ms: number; bytes: number; cpu: Cpu }> {
  const page = await context.newPage();
  const payload = savedPayload(page);
  await page.goto(kFloorPath);
  await page.waitForFunction(() => document.getElementById("status")?.textContent === "ready");
  const cpuNow = await cpuMeter(page, browser, program);
  const before = await cpuNow();
  const ms = await page.evaluate((p) => (window as unknown as { __floorRun: (p: string) => Promise<number> }).__floorRun(p), path);
  const cpu = cpuSpent(before, await cpuNow());
  return { ms, bytes: await payload, cpu };
}

function pages(file: string): number {
  return Number(/^Pages:\s+(\d+)$/m.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))?.[1]);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test("note PDF export of a long meeting against a bare jsPDF document", async ({ browser }) => {
  const work = mkdtempSync(join(tmpdir(), "lumora-bench-pdf-"));
  const program = new Program(work);
  try {
    const sizes = program.seed();
    await program.start();
    for (const chunk of transcriptChunks()) program.invoke("transcript_append", { lectureId: kLectureId, text: chunk });
    program.invoke("notes_update", { lectureId: kLectureId, content: notesHtml() });
    const downloads = JSON.parse(String(program.invoke("plugin:path|resolve_directory", { directory: "download" }))) as string;

    const ms = { ours: [] as number[], floor: [] as number[] };
    const bytes = { ours: 0, floor: 0 };
    const cpu = { ours: [] as Cpu[], floor: [] as Cpu[] };
    const files = { ours: "", floor: "" };
    for (let i = 0; i < kRuns; i++) {
      for (const which of i % 2 === 0 ? (["ours", "floor"] as const) : (["floor", "ours"] as const)) {
        const context = await freshContext(browser, program);
        const name = `${which}-${i}`;
        files[which] = join(downloads, `${name}.pdf`);
        const run = which === "ours" ? await oursRun(context, name, browser, program) : await floorRun(context, files[which], browser, program);
        ms[which].push(run.ms);
        cpu[which].push(run.cpu);
        bytes[which] = run.bytes;
        await context.close();
      }
    }
    const mb = (n: number) => `${(n / 1e6).toFixed(1)} MB`;
    const shotKb = sizes.reduce((a, b) => a + b, 0) / sizes.length / 1024;
    const ratio = median(ms.floor) > 0 ? (median(ms.ours) / median(ms.floor)).toFixed(2) : "n/a";
    const lines = [
      `note PDF export, ${kLines}-line transcript, Markdown summary, notes, ${sizes.length} PNG screenshots (${shotKb.toFixed(0)} KB each on average), median of ${kRuns} runs (headless Chromium, same program):`,
      `  ours   Export PDF -> toast     ${median(ms.ours).toFixed(0)} ms   save_pdf_base64 message ${mb(bytes.ours)}, ${pages(files.ours)} pages, file ${mb(statSync(files.ours).size)}`,
      `  floor  bare jsPDF, same reads  ${median(ms.floor).toFixed(0)} ms   save_pdf_base64 message ${mb(bytes.floor)}, ${pages(files.floor)} pages, file ${mb(statSync(files.floor).size)}`,
      `  runs   ours ${ms.ours.map((v) => v.toFixed(0)).join(", ")} ms; floor ${ms.floor.map((v) => v.toFixed(0)).join(", ")} ms`,
      ...(["ours", "floor"] as const).map(
        (w) =>
          `  cpu    ${w.padEnd(5)}  page main thread ${median(cpu[w].map((c) => c.page * 1000)).toFixed(0)} ms, drawing process ${median(cpu[w].map((c) => c.drawing * 1000)).toFixed(0)} ms, program ${median(cpu[w].map((c) => c.program * 1000)).toFixed(0)} ms (medians)`,
      ),
      `ratio (ours / floor, same run) = ${ratio}   (aim <= 1.50)`,
    ];
    console.log(lines.join("\n"));
  } finally {
    program.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
