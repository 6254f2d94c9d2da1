// The outside addresses the pages use, in one place. The build may supply them (public values
// only: every VITE_* value ends up in the bundle), and a test may override any of them at run
// time by setting `window.__LUMORA_CONFIG__` before the page loads. Without an address the
// feature that needs it is left out.
//
// The feedback webhook is a credential and is none of these: it lives in the credential store
// (see ../stores/feedback).
export const kGoogleCalendarApiUrl = "https://www.googleapis.com/calendar/v3";
export const kExtensionInstallUrl = "https://chromewebstore.google.com/search/Lumora";
export const kCloudCredentialsUrl = "https://console.cloud.google.com/apis/credentials";
// Help pages the tasks page's sync dialog opens.
export const kSlackWebhooksHelpUrl = "https://api.slack.com/messaging/webhooks";
export const kNotionIntegrationsUrl = "https://www.notion.so/my-integrations";

const env = import.meta.env as Record<string, string | undefined>;

const kDefaults = {
  // Muted background video of the sign-in and not-found pages.
  loginVideoUrl: env.VITE_LOGIN_VIDEO_URL || null,
  // The cloud console's credentials page named by the sign-in and calendar setup hints.
  cloudConsoleUrl: env.VITE_GOOGLE_CLOUD_CONSOLE_URL || null,
  // The Google Calendar API (the calendar's event inserts, patches and deletes).
  googleCalendarApiUrl: env.VITE_GOOGLE_CALENDAR_API_URL || kGoogleCalendarApiUrl,
  // The browser extension's installation page (settings, General tab).
  extensionInstallUrl: env.VITE_EXTENSION_INSTALL_URL || kExtensionInstallUrl,
  // The product's web recording page, offered by a meeting's transcript panel when the meeting
  // has a video but no transcript; without it that button asks the browser extension instead.
  webRecorderUrl: env.VITE_WEB_RECORDER_URL || null,
  // Feedback: the webhook bot's picture, and the public issue tracker's repository address
  // (without one, no issue page opens).
  feedbackAvatarUrl: env.VITE_FEEDBACK_AVATAR_URL || null,
  issueTrackerUrl: env.VITE_ISSUE_TRACKER_URL || null,
} as { [K in ConfigKey]: string | null } & { googleCalendarApiUrl: string; extensionInstallUrl: string };

type ConfigKey =
  | "loginVideoUrl"
  | "cloudConsoleUrl"
  | "googleCalendarApiUrl"
  | "extensionInstallUrl"
  | "webRecorderUrl"
  | "feedbackAvatarUrl"
  | "issueTrackerUrl";

function overrides(): Partial<Record<ConfigKey, string>> {
  const value = (globalThis as { __LUMORA_CONFIG__?: unknown }).__LUMORA_CONFIG__;
  return value && typeof value === "object" ? (value as Partial<Record<ConfigKey, string>>) : {};
}

function read<K extends ConfigKey>(key: K): (typeof kDefaults)[K] {
  const over = overrides()[key];
  return (typeof over === "string" && over ? over : kDefaults[key]) as (typeof kDefaults)[K];
}

export const buildConfig = {
  get loginVideoUrl() {
    return read("loginVideoUrl");
  },
  get cloudConsoleUrl() {
    return read("cloudConsoleUrl");
  },
  get googleCalendarApiUrl() {
    return read("googleCalendarApiUrl");
  },
  get extensionInstallUrl() {
    return read("extensionInstallUrl");
  },
  get webRecorderUrl() {
    return read("webRecorderUrl");
  },
  get feedbackAvatarUrl() {
    return read("feedbackAvatarUrl");
  },
  get issueTrackerUrl() {
    return read("issueTrackerUrl");
  },
};
