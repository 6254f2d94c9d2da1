// Addresses the build may supply (public values only: every VITE_* value ends up in the
// bundle). Without them the feature that needs one is left out.
export const buildConfig = {
  // Muted background video of the sign-in and not-found pages.
  loginVideoUrl: (import.meta.env.VITE_LOGIN_VIDEO_URL as string | undefined) || null,
  // The cloud console's credentials page named by the sign-in setup hint.
  cloudConsoleUrl: (import.meta.env.VITE_GOOGLE_CLOUD_CONSOLE_URL as string | undefined) || null,
};
