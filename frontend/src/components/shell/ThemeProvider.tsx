// Keeps the document element in step with the settings' theme and accent colour.
import { useEffect, type ReactNode } from "react";
import { applyAccent, isDark, setThemeClass } from "../../lib/theme";
import { useSettingsStore } from "../../stores/settings";

export function ThemeProvider({ children }: { children: ReactNode }) {
  const theme = useSettingsStore((s) => s.settings.theme);
  const accent = useSettingsStore((s) => s.settings.accentColor);

  useEffect(() => {
    setThemeClass(isDark(theme));
    applyAccent(accent);
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const follow = () => setThemeClass(isDark(theme));
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [theme, accent]);

  return <>{children}</>;
}
