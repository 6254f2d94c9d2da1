// Copy to the clipboard with a "Copied" flag that lasts 2 seconds.
import { useEffect, useRef, useState } from "react";

export const kCopiedMs = 2000;

export function useCopiedFlag(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = (text: string) => {
    navigator.clipboard
      .writeText(text)
      .then(() => {
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), kCopiedMs);
      })
      .catch((e) => console.error("Copying failed:", e));
  };
  return [copied, copy];
}
