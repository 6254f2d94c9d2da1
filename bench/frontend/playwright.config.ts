// The front end's page benchmarks (scripts/bench-library-page.sh, bench-notes-transcript.sh,
// bench-search-palette.sh); ./test.sh does not run them. One worker, no retries, no time-out
// beyond the script's own.
import { defineConfig } from "@playwright/test";

export default defineConfig({
  testDir: ".",
  testMatch: "*.bench.ts",
  workers: 1,
  retries: 0,
  timeout: 0,
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    viewport: { width: 1280, height: 800 },
    locale: "en-US",
    timezoneId: "UTC",
    launchOptions: {
      executablePath: process.env.LUMORA_CHROMIUM ?? "/usr/bin/chromium",
      // The floor page is served by a route (no address of its own), which the browser's
      // local-network checks would forbid to open the loopback bridge; both pages run with
      // the checks off.
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-features=LocalNetworkAccessChecks",
      ],
    },
  },
});
