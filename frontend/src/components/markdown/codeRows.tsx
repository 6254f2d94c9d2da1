// The highlighter's token rows turned into elements, as its own renderer turns them (the same
// class names, inline styles and keys), without its per-token cost: that one collects every
// class name of the style sheet and merges the styles anew for each token, which made a long
// code block cost more than the rest of an answer. Here both are worked out once per sheet
// and kept.
import { createElement, type CSSProperties, type ReactNode } from "react";

interface Node {
  type: string;
  value?: string | number;
  tagName?: unknown;
  properties?: { className?: string[]; style?: CSSProperties; [key: string]: unknown };
  children?: Node[];
}

type Sheet = { [selector: string]: CSSProperties };

interface SheetFacts {
  classes: Set<string>;
  styles: Map<string, CSSProperties>;
}

const facts = new WeakMap<Sheet, SheetFacts>();

function factsOf(sheet: Sheet): SheetFacts {
  let f = facts.get(sheet);
  if (!f) {
    const classes = new Set<string>();
    for (const selector of Object.keys(sheet)) for (const c of selector.split(".")) classes.add(c);
    f = { classes, styles: new Map() };
    facts.set(sheet, f);
  }
  return f;
}

// Every order of every non-empty subset of up to four names, shortest first, as the sheet's
// compound selectors are looked up.
function selectorsOf(names: string[]): string[] {
  if (names.length <= 1) return names;
  const out: string[] = [];
  const n = Math.min(names.length, 4);
  const pick = (size: number, chosen: number[]) => {
    if (chosen.length === size) {
      out.push(chosen.map((i) => names[i]).join("."));
      return;
    }
    for (let i = 0; i < n; i++) if (!chosen.includes(i)) pick(size, [...chosen, i]);
  };
  for (let size = 1; size <= n; size++) pick(size, []);
  return out;
}

function styleOf(classNames: string[], own: CSSProperties | undefined, sheet: Sheet, f: SheetFacts): CSSProperties {
  const names = classNames.filter((c) => c !== "token");
  const merge = (base: CSSProperties) => selectorsOf(names).reduce<CSSProperties>((s, sel) => ({ ...s, ...sheet[sel] }), base);
  if (own) return merge({ ...own });
  const key = classNames.join(" ");
  let style = f.styles.get(key);
  if (!style) {
    style = merge({});
    f.styles.set(key, style);
  }
  return style;
}

function element(node: Node, sheet: Sheet, f: SheetFacts, key: string): ReactNode {
  if (node.type === "text") return node.value;
  if (!node.tagName) return undefined;
  const properties = node.properties ?? {};
  const classNames = properties.className;
  const className = classNames && [
    ...(classNames.includes("token") ? ["token"] : []),
    ...classNames.filter((c) => !f.classes.has(c)),
  ];
  const props = {
    ...properties,
    key,
    className: className?.join(" ") || undefined,
    style: styleOf(classNames ?? [], properties.style, sheet, f),
  };
  const children = (node.children ?? []).map((child, i) => element(child, sheet, f, `code-segment-1-${i}`));
  return createElement(node.tagName as string, props, children);
}

// A `renderer` for the highlighter, with inline styles (its default).
export function renderCodeRows({ rows, stylesheet }: { rows: unknown[]; stylesheet: Sheet }): ReactNode {
  const f = factsOf(stylesheet);
  return (rows as Node[]).map((node, i) => element(node, stylesheet, f, `code-segment-${i}`));
}
