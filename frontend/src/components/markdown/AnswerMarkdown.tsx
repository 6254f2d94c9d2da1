// An AI answer drawn as Markdown: GitHub extensions, formulas (KaTeX, no trusted commands),
// fenced code with a language coloured by Prism (a small set of languages), other code inline,
// wide tables scrolling sideways. Raw HTML is drawn as text. Links open in the system browser
// through the opener and only for http, https, mailto and tel addresses, never in this window;
// "#timestamp-{ms}" links become buttons when the caller seeks (the co-pilot).
//
// The text is drawn block by block (./blocks): a block whose text did not change is not parsed
// or drawn again, so a streamed answer costs what its last block costs.
import { Play } from "lucide-react";
import { Fragment, memo, useMemo, useRef, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import Markdown, { type Components } from "react-markdown";
import { PrismLight } from "react-syntax-highlighter";
import bash from "react-syntax-highlighter/dist/esm/languages/prism/bash";
import c from "react-syntax-highlighter/dist/esm/languages/prism/c";
import cpp from "react-syntax-highlighter/dist/esm/languages/prism/cpp";
import java from "react-syntax-highlighter/dist/esm/languages/prism/java";
import javascript from "react-syntax-highlighter/dist/esm/languages/prism/javascript";
import json from "react-syntax-highlighter/dist/esm/languages/prism/json";
import markdown from "react-syntax-highlighter/dist/esm/languages/prism/markdown";
import python from "react-syntax-highlighter/dist/esm/languages/prism/python";
import rust from "react-syntax-highlighter/dist/esm/languages/prism/rust";
import sql from "react-syntax-highlighter/dist/esm/languages/prism/sql";
import typescript from "react-syntax-highlighter/dist/esm/languages/prism/typescript";
import atomDark from "react-syntax-highlighter/dist/esm/styles/prism/atom-dark";
import oneDark from "react-syntax-highlighter/dist/esm/styles/prism/one-dark";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { openUrl } from "../../lib/shell";
import { openableLink } from "../../pages/notes/SummaryRenderer";
import { timestampOf } from "../../pages/copilot/times";
import { extendBlocks, type Block } from "./blocks";
import { renderCodeRows } from "./codeRows";

for (const [name, grammar] of Object.entries({
  bash, c, cpp, java, javascript, json, markdown, python, rust, sql, typescript,
}))
  PrismLight.registerLanguage(name, grammar);
PrismLight.registerLanguage("js", javascript);
PrismLight.registerLanguage("ts", typescript);
PrismLight.registerLanguage("sh", bash);
PrismLight.registerLanguage("py", python);

export const kRemark = [remarkGfm, remarkMath];
export const kRehype: Parameters<typeof Markdown>[0]["rehypePlugins"] = [[rehypeKatex, { trust: false, throwOnError: false }]];

interface Props {
  content: string;
  // "thread": the AI workspace; "copilot": the co-pilot's own code colours.
  look?: "thread" | "copilot";
  onSeek?: (ms: number) => void;
  // A one-line piece between citation chips flows on the chips' line.
  inline?: boolean;
}

export function answerParts(look: "thread" | "copilot", onSeek?: (ms: number) => void): Components {
  return {
    code: ({ className, children }) => {
      const language = /language-([\w+-]+)/.exec(className ?? "")?.[1];
      const text = String(children ?? "").replace(/\n$/, "");
      if (!language) return <code className="rounded bg-white/10 px-1 py-0.5 font-mono text-[0.9em]">{children}</code>;
      return (
        <span className="my-3 block overflow-hidden rounded-lg border border-white/10" data-code-language={language}>
          <span className="block border-b border-white/10 bg-black/40 px-3 py-1 font-mono text-xs text-white/70">
            {language}
          </span>
          <PrismLight
            language={language}
            style={look === "copilot" ? atomDark : oneDark}
            customStyle={{ margin: 0, fontSize: 13, borderRadius: 0 }}
            codeTagProps={{ style: { fontFamily: "var(--font-mono, monospace)", fontSize: 13 } }}
            wrapLines={false}
            renderer={renderCodeRows}
          >
            {text}
          </PrismLight>
        </span>
      );
    },
    pre: ({ children }) => <div className="not-prose">{children}</div>,
    table: ({ children }) => (
      <div className="my-3 overflow-x-auto rounded-lg border border-[var(--border)]">
        <table className="min-w-full text-sm">{children}</table>
      </div>
    ),
    blockquote: ({ children }) => (
      <blockquote className="border-l-4 border-[var(--accent)] pl-3 text-muted-foreground">{children}</blockquote>
    ),
    a: ({ href, children }) => {
      const ms = onSeek ? timestampOf(href) : null;
      if (ms !== null && onSeek)
        return (
          <button
            type="button"
            title="Jump to this moment"
            data-seek-ms={ms}
            className="mx-0.5 inline-flex items-center gap-1 rounded-md bg-indigo-500/20 px-1.5 py-0.5 align-baseline font-mono text-[0.8em] text-indigo-300 hover:bg-indigo-500/30"
            onClick={() => onSeek(ms)}
          >
            <Play className="h-3 w-3" />
            {children}
          </button>
        );
      const target = openableLink(href);
      if (!target) return <span data-inert-link="">{children}</span>;
      return (
        <a
          href={target}
          rel="noreferrer noopener"
          className="text-[var(--accent)] underline"
          onClick={(e) => {
            e.preventDefault();
            openUrl(target).catch((err) => console.error("Opening the link failed:", err));
          }}
        >
          {children}
        </a>
      );
    },
    img: ({ alt }) => <span>{alt ?? ""}</span>,
  };
}

// One block; drawn again only when its text or the element set changes.
const MarkdownBlock = memo(function MarkdownBlock({ text, parts }: { text: string; parts: Components }) {
  return (
    <Markdown remarkPlugins={kRemark} rehypePlugins={kRehype} components={parts}>
      {text}
    </Markdown>
  );
});

function AnswerMarkdownImpl({ content, look = "thread", onSeek, inline = false }: Props): ReactNode {
  const parts = useMemo(() => {
    const p = answerParts(look, onSeek);
    if (inline) p.p = ({ children }) => <span>{children}</span>;
    return p;
  }, [look, onSeek, inline]);
  // The cut of the previous text, extended when the text grew.
  const cut = useRef<{ text: string; blocks: Block[] } | null>(null);
  const blocks = useMemo(() => {
    const next = extendBlocks(cut.current, content);
    cut.current = { text: content, blocks: next };
    return next;
  }, [content]);
  return (
    <div className={inline ? "prose prose-sm inline max-w-none dark:prose-invert" : "prose prose-sm max-w-none dark:prose-invert prose-p:my-2"}>
      {/* Blocks are separated as the whole text's top-level elements are: by a line break. */}
      {blocks.map((b, i) => (
        <Fragment key={i}>
          {i > 0 && "\n"}
          <MarkdownBlock text={b.text} parts={parts} />
        </Fragment>
      ))}
    </div>
  );
}

export const AnswerMarkdown = memo(AnswerMarkdownImpl);

// A page's first answer would pay on its first chunk for the first run of the parser and of
// the formula and code renderers (their code compiled on first use). Drawing a small answer
// once into a detached element while the page is idle pays it before the question is sent.
const kWarmSample = [
  "## Heading\n\nA *short* **answer** with `code`, a [link](https://example.org) and $a^2 + b^2$.\n",
  "- one\n- two\n\n1. first\n\n> quoted\n",
  "| a | b |\n|---|--:|\n| 1 | 2 |\n",
  "$$\n\\frac{x}{y}\n$$\n",
  "```python\ndef f(x):\n    return x + 1  # one\n```\n",
].join("\n");
let warmed = false;

export function warmAnswerMarkdown(): void {
  if (warmed || typeof window === "undefined") return;
  warmed = true;
  const run = () => {
    try {
      const root = createRoot(document.createElement("div"));
      flushSync(() => root.render(<AnswerMarkdown content={kWarmSample} />));
      root.unmount();
    } catch (e) {
      console.error("Preparing the answer renderer failed:", e);
    }
  };
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(run, { timeout: 500 });
  else setTimeout(run, 0);
}
