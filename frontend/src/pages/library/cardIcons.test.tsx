import { Check, Clock, Ellipsis, FileVideo, GripVertical, MoreHorizontal, Star } from "lucide-react";
import type { ComponentType } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { CheckIcon, ClockIcon, FileVideoIcon, GripIcon, MoreIcon, StarIcon, type CardIconProps } from "./cardIcons";

// An element's markup as a comparable value: tag, attributes in name order, children.
function shape(element: Element): unknown {
  return [
    element.tagName,
    [...element.attributes].map((a) => [a.name, a.value]).sort(),
    [...element.children].map(shape),
  ];
}

function drawn(Icon: ComponentType<CardIconProps>, props: CardIconProps): unknown {
  const box = document.createElement("div");
  box.innerHTML = renderToStaticMarkup(<Icon {...props} />);
  expect(box.children).toHaveLength(1);
  return shape(box.children[0]);
}

describe("the cards' icons are drawn as the icon set draws them", () => {
  it.each<[string, ComponentType<CardIconProps>, ComponentType<CardIconProps>, CardIconProps]>([
    ["menu button", MoreHorizontal, MoreIcon, { className: "size-4" }],
    ["menu button (its own name)", Ellipsis, MoreIcon, { className: "size-4" }],
    ["length", Clock, ClockIcon, { className: "size-3" }],
    ["bookmark mark, labelled", Star, StarIcon, { className: "size-4 fill-amber-400 text-amber-400", "aria-label": "Bookmarked" }],
    ["bookmark button", Star, StarIcon, { className: "size-4 text-muted-foreground" }],
    ["selection mark", Check, CheckIcon, { className: "size-4 text-[var(--accent)]" }],
    ["drag handle", GripVertical, GripIcon, { className: "size-4" }],
    ["no thumbnail", FileVideo, FileVideoIcon, { className: "size-4 text-muted-foreground" }],
    ["a class the set already gives", Clock, ClockIcon, { className: "lucide size-3  lucide-clock" }],
  ])("%s", (_, Library, Ours, props) => {
    expect(drawn(Ours, props)).toEqual(drawn(Library, props));
  });
});
