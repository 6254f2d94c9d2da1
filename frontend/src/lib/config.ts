// Addresses the build may supply (public values only: every VITE_* value ends up in the
// bundle). Without them the feature that needs one is left out.
export const kGoogleCalendarApiUrl = "https://www.googleapis.com/calendar/v3";
export const kExtensionInstallUrl = "https://chromewebstore.google.com/search/Lumora";
// Help pages the tasks page's sync dialog opens.
export const kSlackWebhooksHelpUrl = "https://api.slack.com/messaging/webhooks";
export const kNotionIntegrationsUrl = "https://www.notion.so/my-integrations";

export const buildConfig = {
  // Muted background video of the sign-in and not-found pages.
  loginVideoUrl: (import.meta.env.VITE_LOGIN_VIDEO_URL as string | undefined) || null,
  // The cloud console's credentials page named by the sign-in setup hint.
  cloudConsoleUrl: (import.meta.env.VITE_GOOGLE_CLOUD_CONSOLE_URL as string | undefined) || null,
  // The Google Calendar API (the calendar's event inserts, patches and deletes).
  googleCalendarApiUrl:
    (import.meta.env.VITE_GOOGLE_CALENDAR_API_URL as string | undefined) || kGoogleCalendarApiUrl,
  // The browser extension's installation page (settings, General tab).
  extensionInstallUrl: (import.meta.env.VITE_EXTENSION_INSTALL_URL as string | undefined) || kExtensionInstallUrl,
  // The product's web recording page, offered by a meeting's transcript panel when the meeting
  // has a video but no transcript; without it that button asks the browser extension instead.
  webRecorderUrl: (import.meta.env.VITE_WEB_RECORDER_URL as string | undefined) || null,
  // Feedback: the chat webhook that receives submissions, its bot's picture, and the public
  // issue tracker's repository address. Without a webhook, sending fails and the issue
  // tracker is the way out; without a repository, no issue page opens.
  feedbackWebhookUrl: (import.meta.env.VITE_FEEDBACK_WEBHOOK_URL as string | undefined) || null,
  feedbackAvatarUrl: (import.meta.env.VITE_FEEDBACK_AVATAR_URL as string | undefined) || null,
  issueTrackerUrl: (import.meta.env.VITE_ISSUE_TRACKER_URL as string | undefined) || null,
};
