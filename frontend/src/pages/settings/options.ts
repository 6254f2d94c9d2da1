// The settings page's fixed lists and its size text.

export const kThemes = [
  { value: "dark", label: "Dark Mode", hint: "High-contrast dark palette" },
  { value: "light", label: "Light Mode", hint: "Clean, bright workspace" },
  { value: "system", label: "System Sync", hint: "Match OS appearance" },
] as const;

export const kInterfaceLanguages = [
  ["en", "English"],
  ["es", "Español"],
  ["fr", "Français"],
  ["ja", "日本語"],
  ["hi", "हिन्दी"],
] as const;

export const kSpokenLanguages = [
  ["auto", "Auto-Detect Language"],
  ["en-US", "English (US)"],
  ["en-GB", "English (UK)"],
  ["es", "Spanish"],
  ["fr", "French"],
  ["de", "German"],
  ["it", "Italian"],
  ["pt", "Portuguese"],
  ["nl", "Dutch"],
  ["ja", "Japanese"],
  ["zh", "Mandarin Chinese"],
  ["ru", "Russian"],
  ["hi", "Hindi"],
  ["ko", "Korean"],
] as const;

export const kRetryChoices = [
  [1, "1 (Strict - Fast fail)"],
  [3, "3 (Balanced)"],
  [5, "5 (Resilient - Recommended)"],
  [10, "10 (High persistence)"],
] as const;

const kUnits = ["B", "KB", "MB", "GB", "TB"];

// "1.5 MB": the largest unit (up to TB) with two decimals at most, trailing zeros dropped.
export function formatSize(bytes: number): string {
  if (!bytes || bytes <= 0) return "0 B";
  const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), kUnits.length - 1);
  return `${parseFloat((bytes / 1024 ** i).toFixed(2))} ${kUnits[i]}`;
}

// The theme card marked active: an empty theme counts as "system".
export function isActiveTheme(theme: string | undefined, value: string): boolean {
  return (theme || "system") === value;
}
