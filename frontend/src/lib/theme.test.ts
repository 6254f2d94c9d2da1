import { describe, expect, it, vi } from "vitest";
import { applyAccent, kAccentProperties, setThemeClass, switchTheme } from "./theme";

describe("theme", () => {
  it("sets the five accent properties for purple and removes them for lime", () => {
    const root = document.createElement("div");
    applyAccent("purple", root);
    expect(root.style.getPropertyValue("--accent")).toBe("#8B5CF6");
    expect(root.style.getPropertyValue("--accent-glow")).toBe("#8B5CF640");
    expect(root.style.getPropertyValue("--accent-dim")).toBe("rgba(139,92,246,0.15)");
    expect(root.style.getPropertyValue("--border-accent")).toBe("rgba(139,92,246,0.4)");
    expect(root.style.getPropertyValue("--shadow-lime")).toBe("0 0 20px rgba(139,92,246,0.15)");
    applyAccent("lime", root);
    for (const p of kAccentProperties) expect(root.style.getPropertyValue(p)).toBe("");
  });

  it("switches at once where the webview has no view transitions", () => {
    const report = vi.fn();
    setThemeClass(true);
    switchTheme("light", report);
    expect(document.documentElement.className).toBe("light");
    expect(report).toHaveBeenCalledWith("light");
  });
});
