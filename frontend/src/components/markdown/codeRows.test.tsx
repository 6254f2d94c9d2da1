import { render } from "@testing-library/react";
import { PrismLight } from "react-syntax-highlighter";
import cpp from "react-syntax-highlighter/dist/esm/languages/prism/cpp";
import javascript from "react-syntax-highlighter/dist/esm/languages/prism/javascript";
import markdown from "react-syntax-highlighter/dist/esm/languages/prism/markdown";
import python from "react-syntax-highlighter/dist/esm/languages/prism/python";
import sql from "react-syntax-highlighter/dist/esm/languages/prism/sql";
import atomDark from "react-syntax-highlighter/dist/esm/styles/prism/atom-dark";
import oneDark from "react-syntax-highlighter/dist/esm/styles/prism/one-dark";
import { describe, expect, it } from "vitest";
import { renderCodeRows } from "./codeRows";

for (const [name, grammar] of Object.entries({ cpp, javascript, markdown, python, sql })) PrismLight.registerLanguage(name, grammar);

const kSamples: Array<[string, string]> = [
  ["python", 'import numpy as np\n\n@cache\ndef f(x: int) -> str:\n    """doc\n    string"""\n    return f"{x!r} and {x + 1}"  # note\n'],
  ["javascript", "const a = `t ${b + 1}` /* c\n d */;\nclass A extends B { #p = /re[g]x/gi; async *m() {} }\n"],
  ["cpp", "#include <vector>\ntemplate <class T> auto f(T&& t) -> decltype(t) { return std::forward<T>(t); }\n"],
  ["sql", "SELECT a, COUNT(*) FROM t WHERE b LIKE 'x%' GROUP BY a; -- end\n"],
  ["markdown", "# Title\n\n- **bold** and `code`\n\n```js\nlet x = 1;\n```\n"],
  ["unknown-language", "plain\ntext"],
];

// A sheet with compound selectors, looked up for tokens of more than one class.
const kCompound = {
  'pre[class*="language-"]': { background: "#111" },
  string: { color: "#f00" },
  "triple-quoted-string.string": { fontWeight: "bold" },
  "string.triple-quoted-string": { fontStyle: "italic" },
  "punctuation.annotation.decorator": { textDecoration: "underline" },
  "interpolation.string-interpolation": { color: "#0f0" },
} as unknown as typeof oneDark;

function html(code: string, language: string, style: typeof oneDark, fast: boolean): string {
  const { container, unmount } = render(
    fast ? (
      <PrismLight language={language} style={style} customStyle={{ margin: 0 }} wrapLines={false} renderer={renderCodeRows}>
        {code}
      </PrismLight>
    ) : (
      <PrismLight language={language} style={style} customStyle={{ margin: 0 }}>
        {code}
      </PrismLight>
    ),
  );
  const out = container.innerHTML;
  unmount();
  return out;
}

describe("code rows drawn without the highlighter's own renderer", () => {
  it("the compound sheet is looked up by combined classes", () => {
    expect(html(kSamples[0][1], "python", kCompound, true)).toMatch(/font-weight: bold; font-style: italic/);
  });

  it.each(kSamples)("%s draws the same elements, classes and styles", (language, code) => {
    for (const style of [oneDark, atomDark, kCompound]) {
      const expected = html(code, language, style, false);
      expect(html(code, language, style, true)).toBe(expected);
      if (language !== "unknown-language") expect(expected).toContain('class="token');
    }
  });
});
