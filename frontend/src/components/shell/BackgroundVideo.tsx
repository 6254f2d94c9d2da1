import { buildConfig } from "../../lib/config";

export function BackgroundVideo() {
  if (!buildConfig.loginVideoUrl) return null;
  return (
    <video
      className="pointer-events-none absolute inset-0 h-full w-full object-cover opacity-20"
      src={buildConfig.loginVideoUrl}
      autoPlay
      muted
      loop
      playsInline
      aria-hidden="true"
    />
  );
}
