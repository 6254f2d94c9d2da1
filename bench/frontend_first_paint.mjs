// Benchmark of the packaged front end: the size of frontend/dist (raw and Brotli at the
// packager's settings: quality 11, window 22), and the time to the first contentful paint of
// "/" in headless Chromium, against the floor of an empty React app built with the same
// bundler and served by the same server in the same run. Also "/" served by the program
// itself (`build/lumora --headless`, which decompresses each file per request).
//
//   node bench/frontend_first_paint.mjs [runs]      (scripts/bench-frontend.sh)
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const frontend = join(root, "frontend");
const dist = join(frontend, "dist");
const runs = Number(process.argv[2] ?? 15);
const require = createRequire(join(frontend, "package.json"));
const { chromium } = require("playwright-core");
const vite = await import(pathToFileURL(require.resolve("vite")).href);

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)],
  );
}

function brotli(bytes) {
  return brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length;
}

function sizes(dir) {
  let raw = 0;
  let compressed = 0;
  const entry = { raw: 0, compressed: 0 };
  const html = readFileSync(join(dir, "index.html"), "utf8");
  for (const file of files(dir)) {
    const bytes = readFileSync(file);
    const c = brotli(bytes);
    raw += bytes.length;
    compressed += c;
    const path = "/" + relative(dir, file);
    if (path === "/index.html" || html.includes(`"${path}"`)) {
      entry.raw += bytes.length;
      entry.compressed += c;
    }
  }
  return { files: files(dir).length, raw, compressed, entry };
}

const kTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2" };

async function serve(dir) {
  const server = createServer((req, res) => {
    let file = normalize(join(dir, new URL(req.url, "http://x").pathname));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = join(dir, "index.html");
    res.writeHead(200, { "Content-Type": kTypes[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

async function startProgram(work) {
  const env = { PATH: process.env.PATH, HOME: join(work, "home"), XDG_CONFIG_HOME: join(work, "config"), XDG_DATA_HOME: join(work, "data"), XDG_RUNTIME_DIR: join(work, "run") };
  for (const d of Object.values(env).slice(1)) mkdirSync(d, { recursive: true, mode: 0o700 });
  const child = spawn(join(root, "build", "lumora"), ["--headless"], { env, stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((res, rej) => {
    let out = "";
    const timer = setTimeout(() => rej(new Error("lumora printed no address")), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /Open (http:\/\/\S+) in a browser/.exec(out);
      if (m) {
        clearTimeout(timer);
        res(m[1]);
      }
    });
  });
  return { address, stop: () => process.kill(child.pid, "SIGTERM") };
}

async function firstPaint(browser, url) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(url, { waitUntil: "load" });
    const fcp = await page.evaluate(
      () =>
        new Promise((resolvePaint) => {
          const seen = performance.getEntriesByName("first-contentful-paint")[0];
          if (seen) return resolvePaint(seen.startTime);
          new PerformanceObserver((list) => resolvePaint(list.getEntries()[0].startTime)).observe({ type: "paint", buffered: true });
        }),
    );
    times.push(fcp);
    await context.close();
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const work = mkdtempSync(join(tmpdir(), "lumora-bench-"));
try {
  if (!existsSync(join(dist, "index.html"))) throw new Error("frontend/dist is missing: run scripts/frontend.sh");
  const floorDist = join(work, "floor");
  await vite.build({
    root: join(root, "bench", "frontend_empty"),
    logLevel: "silent",
    resolve: { alias: { react: join(frontend, "node_modules/react"), "react-dom": join(frontend, "node_modules/react-dom") } },
    build: { outDir: floorDist, emptyOutDir: true },
  });

  const app = sizes(dist);
  const floor = sizes(floorDist);
  const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
  console.log(`dist: ${app.files} files, ${kib(app.raw)} raw, ${kib(app.compressed)} Brotli (q11, w22)`);
  console.log(`  loaded for "/" (entry page, module, style sheet): ${kib(app.entry.raw)} raw, ${kib(app.entry.compressed)} Brotli`);
  console.log(`floor (empty React app): ${kib(floor.raw)} raw, ${kib(floor.compressed)} Brotli`);

  const browser = await chromium.launch({
    executablePath: process.env.LUMORA_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
  const appServer = await serve(dist);
  const floorServer = await serve(floorDist);
  const floorMs = await firstPaint(browser, `${floorServer.origin}/`);
  const appMs = await firstPaint(browser, `${appServer.origin}/`);
  console.log(`first contentful paint of "/", median of ${runs}:`);
  console.log(`  floor (empty React app)   ${floorMs.toFixed(1)} ms`);
  console.log(`  front end (static server) ${appMs.toFixed(1)} ms  ratio ${(appMs / floorMs).toFixed(2)}`);
  if (existsSync(join(root, "build", "lumora"))) {
    const program = await startProgram(work);
    const viaProgram = await firstPaint(browser, program.address);
    program.stop();
    console.log(`  front end (lumora --headless) ${viaProgram.toFixed(1)} ms  ratio ${(viaProgram / floorMs).toFixed(2)}`);
  }
  await appServer.close();
  await floorServer.close();
  await browser.close();
} finally {
  rmSync(work, { recursive: true, force: true });
}
