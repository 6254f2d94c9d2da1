// Feedback from inside the application: the form (shared by the global feedback dialog and
// the settings page's Feedback tab) and its two ways out, a message to the project's chat
// webhook and a prefilled page of the public issue tracker.
import { create } from "zustand";
import { isPlaceholderEmail } from "../lib/accounts";
import { api } from "../lib/api";
import { buildConfig } from "../lib/config";
import { errorText } from "../lib/errors";
import { openExternal } from "../lib/shell";
import { getItem, setItem } from "../lib/storage";

export type FeedbackCategory = "bug" | "suggestion" | "general";
export type FeedbackRating = "love" | "good" | "neutral" | "frustrated";

// The ratings both feedback forms offer: value, emoji, label.
export const kFeedbackRatings: Array<[FeedbackRating, string, string]> = [
  ["love", "🤩", "Love it"],
  ["good", "🙂", "Good"],
  ["neutral", "😐", "Okay"],
  ["frustrated", "😕", "Issues"],
];

export const kFeedbackEmailKey = "lumora_feedback_email";
// The webhook address carries its own credential: it is kept in the credential store under
// this provider id (set from the settings page, or by the program from its environment),
// never in the bundle or local storage.
export const kFeedbackWebhookId = "lumora.feedback.webhook";

// The stored webhook address, or null (none saved, or no credential store).
export async function feedbackWebhook(): Promise<string | null> {
  try {
    const value = await api.getProviderToken(kFeedbackWebhookId);
    return typeof value === "string" && value.trim() ? value.trim() : null;
  } catch (e) {
    console.error("Could not read the feedback webhook:", errorText(e));
    return null;
  }
}

// Saves (or, for a blank text, removes) the webhook address.
export async function saveFeedbackWebhook(address: string): Promise<void> {
  const trimmed = address.trim();
  if (!trimmed) {
    await api.removeProviderToken(kFeedbackWebhookId);
    return;
  }
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw "The webhook address is not a valid https address.";
  }
  if (url.protocol !== "https:") throw "The webhook address is not a valid https address.";
  await api.setProviderToken(kFeedbackWebhookId, trimmed);
}
export const kAppVersion = "1.0.0";

export const kCategoryLabels: Record<FeedbackCategory, string> = {
  bug: "🐛 Bug Report",
  suggestion: "💡 Feature Suggestion",
  general: "⭐ General Feedback",
};

export const kSentimentLabels: Record<FeedbackRating, string> = {
  love: "🤩 Loving it",
  good: "🙂 Good experience",
  neutral: "😐 Neutral / Okay",
  frustrated: "😕 Having trouble",
};

const kColours: Record<FeedbackCategory, number> = { bug: 0xef4444, suggestion: 0xf59e0b, general: 0x10b981 };

export interface Diagnostics {
  appVersion: string;
  platform: string;
  screenResolution: string;
  timezone: string;
  currentPath: string;
  timestamp: string;
}

export function collectDiagnostics(now: Date = new Date()): Diagnostics {
  const w = typeof window === "undefined" ? null : window;
  const agent = w?.navigator?.userAgent ?? "";
  return {
    appVersion: kAppVersion,
    platform: agent.includes("Windows") ? "Windows" : w?.navigator?.platform || "Desktop",
    screenResolution: w ? `${w.innerWidth}x${w.innerHeight}` : "Unknown",
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC",
    currentPath: w ? `${w.location.pathname}${w.location.search}` : "/",
    timestamp: now.toISOString(),
  };
}

// The contact address to prefill: the user's, else the calendar account's, else the last one
// typed; placeholders never count.
export function contactEmail(userEmail: string | null | undefined, calendarEmail: string | null | undefined): string {
  if (userEmail && !isPlaceholderEmail(userEmail)) return userEmail;
  if (calendarEmail && calendarEmail.includes("@") && !isPlaceholderEmail(calendarEmail)) return calendarEmail;
  const stored = getItem(kFeedbackEmailKey);
  if (stored && stored.includes("@") && !isPlaceholderEmail(stored)) return stored;
  return "";
}

// Keeps a typed contact address for the next time.
export function rememberContactEmail(email: string) {
  if (email.includes("@") && !isPlaceholderEmail(email)) setItem(kFeedbackEmailKey, email);
}

interface Form {
  category: FeedbackCategory;
  rating: FeedbackRating;
  message: string;
  email: string;
  includeDiagnostics: boolean;
}

export function webhookMessage(form: Form, diagnostics: Diagnostics) {
  const trimmed = form.message.trim();
  // Counted in characters (code points), so an emoji is never cut in half.
  const head = Array.from(trimmed).slice(0, 100).join("").replace(/\r?\n|\r/g, " ");
  const email = form.email.trim();
  const fields = [
    { name: "Category", value: kCategoryLabels[form.category], inline: true },
    { name: "Sentiment", value: kSentimentLabels[form.rating], inline: true },
    { name: "Contact Email", value: email ? `\`${email}\`` : "*Anonymous*", inline: true },
  ];
  if (form.includeDiagnostics)
    fields.push(
      { name: "App Version", value: `\`v${diagnostics.appVersion}\``, inline: true },
      { name: "Platform / OS", value: `\`${diagnostics.platform}\``, inline: true },
      { name: "Screen Resolution", value: `\`${diagnostics.screenResolution}\``, inline: true },
      { name: "Context Route", value: `\`${diagnostics.currentPath}\``, inline: false },
    );
  return {
    username: "Lumora Feedback Bot",
    ...(buildConfig.feedbackAvatarUrl ? { avatar_url: buildConfig.feedbackAvatarUrl } : {}),
    embeds: [
      {
        title: `[${form.category.toUpperCase()}] ${head}${Array.from(form.message).length > 100 ? "..." : ""}`,
        description: trimmed,
        color: kColours[form.category],
        fields,
        footer: { text: `Lumora Meeting Assistant • v${diagnostics.appVersion} • Open Source` },
        timestamp: diagnostics.timestamp,
      },
    ],
  };
}

export function issueTitleAndBody(form: Form, diagnostics: Diagnostics): { title: string; body: string } {
  const prefix = { bug: "[Bug]", suggestion: "[Feature]", general: "[Feedback]" }[form.category];
  const trimmed = form.message.trim();
  const firstLine = Array.from(trimmed.split(/\r?\n/)[0]).slice(0, 70).join("");
  const lines = [
    "### Description",
    trimmed || "*(No description provided)*",
    "",
    `**Category**: ${kCategoryLabels[form.category]}`,
    `**User Sentiment**: ${kSentimentLabels[form.rating]}`,
  ];
  if (form.includeDiagnostics)
    lines.push(
      "",
      "### Environment & Diagnostics",
      `- **App Version**: v${diagnostics.appVersion}`,
      `- **Platform**: ${diagnostics.platform}`,
      `- **Screen**: ${diagnostics.screenResolution}`,
      `- **Timezone**: ${diagnostics.timezone}`,
    );
  return { title: `${prefix} ${firstLine || "Community Submission"}`, body: lines.join("\n") };
}

interface FeedbackState extends Form {
  isOpen: boolean;
  isSubmitting: boolean;
  isSuccess: boolean;
  errorMessage: string | null;
  openModal: (category?: FeedbackCategory) => void;
  closeModal: () => void;
  setCategory: (category: FeedbackCategory) => void;
  setRating: (rating: FeedbackRating) => void;
  setMessage: (message: string) => void;
  setEmail: (email: string) => void;
  setIncludeDiagnostics: (on: boolean) => void;
  resetForm: () => void;
  submitFeedback: () => Promise<boolean>;
  openGitHubIssue: () => Promise<void>;
}

export const useFeedbackStore = create<FeedbackState>((set, get) => ({
  isOpen: false,
  category: "suggestion",
  rating: "good",
  message: "",
  email: "",
  includeDiagnostics: true,
  isSubmitting: false,
  isSuccess: false,
  errorMessage: null,

  openModal: (category) => set({ isOpen: true, isSuccess: false, errorMessage: null, ...(category ? { category } : {}) }),
  closeModal: () => set({ isOpen: false }),
  setCategory: (category) => set({ category }),
  setRating: (rating) => set({ rating }),
  setMessage: (message) => set({ message }),
  setEmail: (email) => set({ email }),
  setIncludeDiagnostics: (includeDiagnostics) => set({ includeDiagnostics }),
  resetForm: () =>
    set({ category: "suggestion", rating: "good", message: "", isSubmitting: false, isSuccess: false, errorMessage: null }),

  submitFeedback: async () => {
    const form = get();
    if (!form.message.trim()) {
      set({ errorMessage: "Please provide some details before submitting." });
      return false;
    }
    set({ isSubmitting: true, errorMessage: null });
    try {
      const webhook = await feedbackWebhook();
      if (!webhook) throw new Error("no feedback webhook is configured");
      const answer = await fetch(webhook, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(webhookMessage(form, collectDiagnostics())),
      });
      if (!answer.ok) throw new Error(`Server returned HTTP ${answer.status}`);
      const email = form.email.trim();
      if (email && !isPlaceholderEmail(email)) setItem(kFeedbackEmailKey, email);
      set({ isSubmitting: false, isSuccess: true, errorMessage: null });
      return true;
    } catch (e) {
      // The error names the status or the network failure, never the address.
      console.error("Failed to send feedback to Discord webhook:", errorText(e));
      set({
        isSubmitting: false,
        errorMessage: "Could not send feedback directly. You can also open an issue on GitHub below.",
      });
      return false;
    }
  },

  openGitHubIssue: async () => {
    const repository = buildConfig.issueTrackerUrl;
    if (!repository) {
      console.error("No issue tracker address is configured");
      return;
    }
    const { title, body } = issueTitleAndBody(get(), collectDiagnostics());
    const url = `${repository.replace(/\/+$/, "")}/issues/new?title=${encodeURIComponent(title)}&body=${encodeURIComponent(body)}`;
    await openExternal(url);
  },
}));
