// Browser tests in two projects: "mock" runs the built pages against a scripted bridge (so a
// page can be built before its commands exist), "real" against `build/lumora --headless`.
// Both drive Debian's chromium (/usr/bin/chromium); no browser is downloaded.
import { availableParallelism } from "node:os";
import { defineConfig } from "@playwright/test";

const chromium = process.env.LUMORA_CHROMIUM ?? "/usr/bin/chromium";

export default defineConfig({
  testDir: "e2e",
  outputDir: "test-results",
  fullyParallel: false,
  // One worker per two cores (each drives a browser of several processes and the page's
  // scripted bridge or the program), at least two, unless LUMORA_E2E_WORKERS says otherwise.
  workers: Number(process.env.LUMORA_E2E_WORKERS ?? Math.max(2, Math.floor(availableParallelism() / 2))),
  retries: 0,
  // Long flows on a busy machine take over 30 s; a test waits on conditions, never on this.
  timeout: 60_000,
  // A condition a test waits for may take long on a busy or two-core machine; a test that
  // passes never waits out this limit.
  expect: { timeout: 15_000 },
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
    timezoneId: "UTC",
    trace: "off",
    screenshot: "only-on-failure",
    launchOptions: {
      executablePath: chromium,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--use-fake-ui-for-media-stream",
        "--use-fake-device-for-media-stream",
      ],
    },
  },
  projects: [
    { name: "mock", testDir: "e2e/mock" },
    { name: "real", testDir: "e2e/real" },
  ],
});
