// The theme on the document element: the class "dark" or "light", and the accent colour's
// custom properties (lime, the default, is the style sheet's own).

const kAccents: Record<string, [number, number, number, string]> = {
  blue: [59, 130, 246, "#3B82F6"],
  purple: [139, 92, 246, "#8B5CF6"],
  orange: [249, 115, 22, "#F97316"],
};

export const kAccentProperties = ["--accent", "--accent-dim", "--border-accent", "--accent-glow", "--shadow-lime"];

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function isDark(theme: string): boolean {
  return theme === "dark" || (theme === "system" && systemPrefersDark());
}

export function setThemeClass(dark: boolean, root: HTMLElement = document.documentElement) {
  root.classList.remove("light", "dark");
  root.classList.add(dark ? "dark" : "light");
}

export function applyAccent(accent: string, root: HTMLElement = document.documentElement) {
  const known = kAccents[accent];
  if (!known) {
    for (const p of kAccentProperties) root.style.removeProperty(p);
    return;
  }
  const [r, g, b, hex] = known;
  const dim = `rgba(${r},${g},${b},0.15)`;
  root.style.setProperty("--accent", hex);
  root.style.setProperty("--accent-dim", dim);
  root.style.setProperty("--border-accent", `rgba(${r},${g},${b},0.4)`);
  root.style.setProperty("--accent-glow", `${hex}40`);
  root.style.setProperty("--shadow-lime", `0 0 20px ${dim}`);
}

let animating = false;

interface Origin {
  element?: Element | null;
  pointer?: { x: number; y: number } | null;
}

// Switches to a theme ("system" follows the operating system's preference): the class
// changes and `report` is told; where the webview offers view transitions the new look is
// revealed by a growing circle from the clicked element (else the pointer, else the window's
// centre). While a reveal still runs, only `report` is called.
export function switchTheme<T extends string>(theme: T, report: (theme: T) => void, origin: Origin = {}) {
  if (animating) {
    report(theme);
    return;
  }
  let x = window.innerWidth / 2;
  let y = window.innerHeight / 2;
  const rect = origin.element?.getBoundingClientRect();
  if (rect) {
    x = rect.left + rect.width / 2;
    y = rect.top + rect.height / 2;
  } else if (origin.pointer) {
    ({ x, y } = origin.pointer);
  }
  const radius = Math.hypot(Math.max(x, window.innerWidth - x), Math.max(y, window.innerHeight - y));
  const change = () => {
    setThemeClass(isDark(theme));
    report(theme);
  };
  const doc = document as Document & {
    startViewTransition?: (update: () => void) => { ready: Promise<void>; finished: Promise<void> };
  };
  if (typeof doc.startViewTransition !== "function") {
    change();
    return;
  }
  animating = true;
  const transition = doc.startViewTransition(change);
  transition.ready
    .then(() =>
      document.documentElement.animate(
        { clipPath: [`circle(0px at ${x}px ${y}px)`, `circle(${radius}px at ${x}px ${y}px)`] },
        { duration: 400, easing: "ease-in-out", pseudoElement: "::view-transition-new(root)" },
      ),
    )
    .catch(() => {});
  transition.finished.finally(() => {
    animating = false;
  });
}
