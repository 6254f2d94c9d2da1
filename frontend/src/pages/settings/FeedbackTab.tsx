// Feedback & Support: ways to reach the maintainers and the feedback form (the feedback
// store holds the form and sends it).
import { Bug, MessageSquare, Rocket } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useToast } from "../../components/shell/Toasts";
import { isPlaceholderEmail } from "../../lib/accounts";
import { errorText } from "../../lib/errors";
import { cn } from "../../lib/cn";
import { useAuthStore } from "../../stores/auth";
import { useCalendarStore } from "../../stores/calendar";
import {
  contactEmail,
  feedbackWebhook,
  rememberContactEmail,
  saveFeedbackWebhook,
  kFeedbackRatings as kRatings,
  useFeedbackStore,
  type FeedbackCategory,
} from "../../stores/feedback";

export const kResetAfterSuccessMs = 2500;

const kCategories: Array<[FeedbackCategory, string]> = [
  ["suggestion", "Feature Idea"],
  ["bug", "Bug / Defect"],
  ["general", "Praise / Feedback"],
];

// The webhook address is a credential: the field is never filled from the store, only told
// whether one is saved.
function WebhookSetting() {
  const { showToast } = useToast();
  const [saved, setSaved] = useState<boolean | null>(null);
  const [typed, setTyped] = useState("");
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    void feedbackWebhook().then((address) => setSaved(address !== null));
  }, []);
  const save = async () => {
    try {
      await saveFeedbackWebhook(typed);
      setSaved(typed.trim() !== "");
      setEditing(false);
      setTyped("");
      showToast(typed.trim() ? "Webhook saved" : "Webhook removed", "success");
    } catch (e) {
      showToast(`Could not save the webhook: ${errorText(e)}`, "error");
    }
  };
  return (
    <div className="mt-auto flex flex-col gap-1.5">
      <span className={cn("text-xs", saved ? "text-success" : "text-muted-foreground")}>
        {saved === null ? "" : saved ? "Webhook Connected & Active" : "No webhook configured"}
      </span>
      {editing ? (
        <div className="flex gap-1.5">
          <input
            type="password"
            autoComplete="off"
            className="input-field flex-1 text-xs"
            aria-label="Feedback webhook address"
            placeholder="https://discord.com/api/webhooks/..."
            onChange={(e) => setTyped(e.target.value)}
          />
          <button className="btn btn-secondary text-xs" onClick={() => void save()}>
            Save
          </button>
        </div>
      ) : (
        <button className="btn btn-ghost self-start px-0 text-xs" onClick={() => setEditing(true)}>
          {saved ? "Replace webhook" : "Set webhook"}
        </button>
      )}
    </div>
  );
}

export function FeedbackTab() {
  const form = useFeedbackStore();
  const userEmail = useAuthStore((s) => s.user?.email ?? null);
  const calendarEmail = useCalendarStore((s) => s.calendarEmail);
  const { showToast } = useToast();
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const current = useFeedbackStore.getState().email;
    if (!current || isPlaceholderEmail(current)) {
      const prefill = contactEmail(userEmail, calendarEmail);
      if (prefill) useFeedbackStore.getState().setEmail(prefill);
    }
  }, [userEmail, calendarEmail]);

  useEffect(
    () => () => {
      if (resetTimer.current) clearTimeout(resetTimer.current);
    },
    [],
  );

  const submit = async () => {
    if (await useFeedbackStore.getState().submitFeedback()) {
      showToast("Feedback sent! Thank you for helping us polish Lumora 🎉", "success");
      resetTimer.current = setTimeout(() => useFeedbackStore.getState().resetForm(), kResetAfterSuccessMs);
    }
  };

  const realAccountEmail = !!userEmail && !isPlaceholderEmail(userEmail);

  return (
    <div className="flex flex-col gap-5">
      <div>
        <span className="badge mb-3 inline-flex">v1.0.0 Launch • Open Source</span>
        <h2 className="text-2xl font-bold">Feedback & Community Support</h2>
        <p className="text-sm text-muted-foreground">
          Lumora is completely free, local-first, and open source. Share thoughts, report bugs, or connect directly with the
          maintainers.
        </p>
      </div>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <div className="card flex flex-col gap-2 p-4">
          <Bug className="size-5" />
          <span className="font-semibold">GitHub Issues</span>
          <span className="text-xs text-muted-foreground">
            Track bugs, view feature requests, and upvote community proposals publicly.
          </span>
          <button className="btn btn-secondary mt-auto text-xs" onClick={() => void form.openGitHubIssue()}>
            Open Issue on GitHub
          </button>
        </div>
        <div className="card flex flex-col gap-2 p-4">
          <MessageSquare className="size-5" />
          <span className="font-semibold">Maintainer Channel</span>
          <span className="text-xs text-muted-foreground">
            In-app feedback posts directly into the maintainer team's Discord notifications.
          </span>
          <WebhookSetting />
        </div>
        <div className="card flex flex-col gap-2 p-4">
          <Rocket className="size-5" />
          <span className="font-semibold">Version 1.0.0 Release</span>
          <span className="text-xs text-muted-foreground">
            Scheduled for September 11, 2026. Local-first AI meeting transcription & synthesis.
          </span>
          <span className="mt-auto text-xs">MIT License • 100% Free</span>
        </div>
      </div>
      <section className="card flex flex-col gap-4 p-5" aria-label="Send Feedback Directly">
        <div>
          <h3 className="font-semibold">Send Feedback Directly</h3>
          <p className="text-sm text-muted-foreground">
            Submissions are delivered instantly to the developer. No signups or external browser required.
          </p>
        </div>
        {form.isSuccess ? (
          <div className="flex flex-col items-center gap-1 p-6 text-center">
            <p className="text-lg font-semibold">Thank you for your feedback!</p>
            <p className="text-sm text-muted-foreground">
              Your note was posted to our notifications. We are excited to make Lumora better for you.
            </p>
          </div>
        ) : (
          <>
            <div className="flex flex-col gap-1 text-sm">
              <span className="font-medium">Feedback Type</span>
              <div className="flex gap-2" role="group" aria-label="Feedback Type">
                {kCategories.map(([value, label]) => (
                  <button
                    key={value}
                    aria-pressed={form.category === value}
                    onClick={() => form.setCategory(value)}
                    className={cn(
                      "flex-1 rounded-lg border px-3 py-2 text-xs font-medium",
                      form.category === value ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border",
                    )}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </div>
            <div className="flex flex-col gap-1 text-sm">
              <span className="font-medium">Experience</span>
              <div className="flex items-center gap-2" role="group" aria-label="Experience">
                {kRatings.map(([value, emoji, label]) => (
                  <button
                    key={value}
                    title={label}
                    aria-label={label}
                    aria-pressed={form.rating === value}
                    onClick={() => form.setRating(value)}
                    className={cn(
                      "flex items-center gap-1.5 rounded-lg border px-3 py-1.5",
                      form.rating === value ? "border-[var(--accent)] bg-[var(--accent-dim)]" : "border-border",
                    )}
                  >
                    <span className="text-lg">{emoji}</span>
                    {form.rating === value && <span className="text-xs">{label}</span>}
                  </button>
                ))}
              </div>
            </div>
            <label className="flex flex-col gap-1 text-sm">
              <span className="font-medium">Your Thoughts</span>
              <textarea
                required
                rows={4}
                className="input-field"
                placeholder="What can we improve, fix, or add before the next release?"
                value={form.message}
                onChange={(e) => form.setMessage(e.target.value)}
              />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              <span className="flex items-center gap-2 font-medium">
                Contact Email {realAccountEmail && <span className="badge text-[10px]">Your account email</span>}
              </span>
              <input
                type="email"
                className="input-field"
                placeholder="you@example.com (optional)"
                value={form.email}
                onChange={(e) => {
                  form.setEmail(e.target.value);
                  rememberContactEmail(e.target.value);
                }}
              />
            </label>
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={form.includeDiagnostics}
                onChange={(e) => form.setIncludeDiagnostics(e.target.checked)}
              />
              Attach OS & App Version diagnostics
            </label>
            {form.errorMessage && (
              <p role="alert" className="text-sm text-destructive">
                {form.errorMessage}
              </p>
            )}
            <button
              className="btn btn-primary self-end"
              disabled={form.isSubmitting || !form.message.trim()}
              onClick={() => void submit()}
            >
              {form.isSubmitting ? "Sending..." : "Submit Feedback"}
            </button>
          </>
        )}
      </section>
    </div>
  );
}
