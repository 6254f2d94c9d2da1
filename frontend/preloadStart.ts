// The entry module loads the page's main module (src/start.tsx) itself, once it has opened the
// road to the program; this plugin lists that module and the modules it imports as
// `modulepreload` links in index.html, so the browser fetches them beside the entry module
// rather than after it.
import type { Plugin } from "vite";

export function preloadStartPlugin(entry = "src/start.tsx"): Plugin {
  return {
    name: "lumora-preload-start",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return [];
        const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
        const holds = (id: string) => id.replace(/\\/g, "/").endsWith(`/${entry}`);
        const start = chunks.find((c) => Object.keys(c.modules).some(holds));
        if (!start) throw new Error(`lumora-preload-start: no chunk holds ${entry}`);
        const files: string[] = [];
        const visit = (file: string) => {
          if (files.includes(file)) return;
          files.push(file);
          const chunk = chunks.find((c) => c.fileName === file);
          for (const dep of chunk?.imports ?? []) visit(dep);
        };
        visit(start.fileName);
        return files.map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `/${file}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}
