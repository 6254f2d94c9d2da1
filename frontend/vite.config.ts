import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { cspPlugin } from "./csp";
import { preloadStartPlugin } from "./preloadStart";

// Every webview the pages run in reads woff2: KaTeX's older font formats stay out of the package.
const katexWoff2Only: Plugin = {
  name: "lumora-katex-woff2",
  enforce: "pre",
  transform(code, id) {
    if (!/katex(\.min)?\.css$/.test(id)) return null;
    return code.replace(/,url\([^)]*\.(?:woff|ttf)\) format\("(?:woff|truetype)"\)/g, "");
  },
};

export default defineConfig(({ mode }) => {
  const env = { ...loadEnv(mode, process.cwd(), "VITE_"), ...pickVite(process.env) };
  return {
    plugins: [katexWoff2Only, react(), tailwindcss(), cspPlugin(env), preloadStartPlugin()],
    // The development server the desktop windows may load from.
    server: { host: "127.0.0.1", port: 1420, strictPort: true },
    build: {
      target: "es2022",
      // Fonts and pictures stay files: the policy allows fonts from the program only.
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 800,
    },
    test: {
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}"],
      restoreMocks: true,
    },
  };
});

function pickVite(env: NodeJS.ProcessEnv): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(env)) if (k.startsWith("VITE_") && v !== undefined) out[k] = v;
  return out;
}
