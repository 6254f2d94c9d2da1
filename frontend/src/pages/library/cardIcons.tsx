// The icons that every library card and row draws (its menu button, its length, the bookmark
// and selection marks), each drawn as one element with the icon set's own markup and shapes.
// An icon of the set is two components and an element per shape, built again on every
// drawing; a drawing of the library holds dozens of them.
import * as check from "lucide-react/icons/check";
import * as clock from "lucide-react/icons/clock";
import * as ellipsis from "lucide-react/icons/ellipsis";
import * as filePlay from "lucide-react/icons/file-play";
import * as gripVertical from "lucide-react/icons/grip-vertical";
import * as star from "lucide-react/icons/star";

interface IconData {
  name: string;
  aliases?: string[];
  node: Array<[string, Record<string, string>]>;
}

const escape = (text: string) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

export interface CardIconProps {
  className?: string;
  "aria-label"?: string;
}

function cardIcon(module: unknown) {
  const data = (module as { __iconData: IconData }).__iconData;
  const names = ["lucide", `lucide-${data.name}`, ...(data.aliases ?? []).map((alias) => `lucide-${alias}`)];
  const shapes = {
    __html: data.node
      .map(([tag, attributes]) => {
        const written = Object.entries(attributes)
          .filter(([name]) => name !== "key")
          .map(([name, value]) => ` ${name}="${escape(String(value))}"`)
          .join("");
        return `<${tag}${written}></${tag}>`;
      })
      .join(""),
  };
  return function CardIcon({ className, "aria-label": label }: CardIconProps) {
    const classes = [...new Set([...names, ...(className ?? "").split(/\s+/).filter(Boolean)])].join(" ");
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={24}
        height={24}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={classes}
        aria-hidden={label === undefined ? "true" : undefined}
        aria-label={label}
        dangerouslySetInnerHTML={shapes}
      />
    );
  };
}

export const CheckIcon = cardIcon(check);
export const ClockIcon = cardIcon(clock);
export const FileVideoIcon = cardIcon(filePlay);
export const GripIcon = cardIcon(gripVertical);
export const MoreIcon = cardIcon(ellipsis);
export const StarIcon = cardIcon(star);
