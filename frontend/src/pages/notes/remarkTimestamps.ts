// A Markdown (remark) step: every bracketed recording time ("[12:34]", "[1:02:03]") in the text
// of paragraphs and list items, also inside emphasis and links, becomes a node that the
// summary renderer draws as a jump button (an element "time" whose dateTime is the time; the
// Markdown itself can never produce that element, as raw HTML is drawn as text). Code is left
// alone.
import { splitBracketedTimes } from "./timestamps";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  data?: Record<string, unknown>;
}

function timeNode(time: string): MdNode {
  return {
    type: "recordingTime",
    value: time,
    data: { hName: "time", hProperties: { dateTime: time }, hChildren: [{ type: "text", value: time }] },
  };
}

function walk(node: MdNode, inside: boolean) {
  if (!node.children) return;
  const within = inside || node.type === "paragraph" || node.type === "listItem";
  const next: MdNode[] = [];
  for (const child of node.children) {
    if (within && child.type === "text" && child.value) {
      for (const piece of splitBracketedTimes(child.value))
        next.push(piece.kind === "time" ? timeNode(piece.time) : { type: "text", value: piece.text });
      continue;
    }
    walk(child, within);
    next.push(child);
  }
  node.children = next;
}

export function remarkTimestamps() {
  return (tree: MdNode) => walk(tree, false);
}
