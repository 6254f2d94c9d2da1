// The onboarding's microphone check: the input level in per cent from an analyser's
// frequency bins (mean byte value over 128, times 100, rounded, at most 100).
export function inputLevel(bins: Uint8Array): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (const b of bins) sum += b;
  return Math.min(100, Math.round((sum / bins.length / 128) * 100));
}
