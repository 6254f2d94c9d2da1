// The global feedback dialog (mounted by the layout; opened by the sidebar's Give Feedback and
// by the search palette). The feedback store holds the form and sends it.
import { ExternalLink, Loader2, MessageSquare, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { isPlaceholderEmail } from "../../lib/accounts";
import { cn } from "../../lib/cn";
import { useAuthStore } from "../../stores/auth";
import { useCalendarStore } from "../../stores/calendar";
import {
  contactEmail,
  rememberContactEmail,
  kFeedbackRatings as kRatings,
  useFeedbackStore,
  type FeedbackCategory,
} from "../../stores/feedback";
import { useToast } from "../shell/Toasts";
import { Dialog } from "../ui/dialog";

export const kCloseAfterSuccessMs = 1500;

const kCategories: Array<[FeedbackCategory, string]> = [
  ["suggestion", "Feature"],
  ["bug", "Bug Report"],
  ["general", "Feedback"],
];

const kPlaceholders: Record<FeedbackCategory, string> = {
  bug: "What happened, and what did you expect instead?",
  suggestion: "What feature or improvement would make Lumora better for you?",
  general: "Share your thoughts, suggestions, or experience with us...",
};

export function FeedbackDialog() {
  const form = useFeedbackStore();
  const userEmail = useAuthStore((s) => s.user?.email ?? null);
  const calendarEmail = useCalendarStore((s) => s.calendarEmail);
  const { showToast } = useToast();
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!form.isOpen) return;
    const current = useFeedbackStore.getState().email;
    if (!current || isPlaceholderEmail(current)) {
      const prefill = contactEmail(userEmail, calendarEmail);
      if (prefill) useFeedbackStore.getState().setEmail(prefill);
    }
  }, [form.isOpen, userEmail, calendarEmail]);

  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  const submit = async () => {
    if (await useFeedbackStore.getState().submitFeedback()) {
      showToast("Feedback sent! Thank you for helping us polish Lumora 🎉", "success");
      closeTimer.current = setTimeout(() => {
        useFeedbackStore.getState().closeModal();
        useFeedbackStore.getState().resetForm();
      }, kCloseAfterSuccessMs);
    }
  };

  const realAccountEmail = !!userEmail && !isPlaceholderEmail(userEmail);
  const disabled = form.isSubmitting || !form.message.trim();

  return (
    <Dialog open={form.isOpen} onClose={form.closeModal} label="Send Feedback" className="max-w-xl">
      <div className="flex items-center gap-3 border-b border-[var(--border)] p-4">
        <MessageSquare className="size-5 text-[var(--accent)]" />
        <div className="flex-1">
          <h2 className="font-semibold">Send Feedback</h2>
          <p className="text-xs text-[var(--text-muted)]">Help us improve Lumora</p>
        </div>
        <button aria-label="Close (Esc)" title="Close (Esc)" onClick={form.closeModal}>
          <X className="size-4" />
        </button>
      </div>
      {form.isSuccess ? (
        <div className="flex flex-col items-center gap-1 p-8 text-center">
          <p className="text-lg font-semibold">Feedback Sent!</p>
          <p className="text-sm text-[var(--text-muted)]">Thank you for helping make Lumora better.</p>
        </div>
      ) : (
        <div className="flex flex-col gap-4 overflow-y-auto p-4">
          <div className="grid grid-cols-3 gap-2" role="group" aria-label="Category">
            {kCategories.map(([value, label]) => (
              <button
                key={value}
                aria-pressed={form.category === value}
                className={cn("btn btn-secondary text-xs", form.category === value && "border-[var(--accent)] text-[var(--accent)]")}
                onClick={() => form.setCategory(value)}
              >
                {label}
              </button>
            ))}
          </div>
          <div>
            <div className="mb-1 text-xs font-semibold">Experience</div>
            <div className="grid grid-cols-4 gap-2" role="group" aria-label="Experience">
              {kRatings.map(([value, emoji, label]) => (
                <button
                  key={value}
                  aria-pressed={form.rating === value}
                  className={cn("btn btn-secondary flex-col gap-0.5 text-xs", form.rating === value && "border-[var(--accent)] text-[var(--accent)]")}
                  onClick={() => form.setRating(value)}
                >
                  <span aria-hidden="true">{emoji}</span> {label}
                </button>
              ))}
            </div>
          </div>
          <textarea
            className="input-field"
            rows={4}
            aria-label="Message"
            placeholder={kPlaceholders[form.category]}
            value={form.message}
            onChange={(e) => form.setMessage(e.target.value)}
          />
          <label className="flex flex-col gap-1 text-xs font-semibold">
            <span>
              Contact Email{" "}
              {realAccountEmail && <span className="font-normal text-[var(--text-muted)]">Your account email</span>}
            </span>
            <input
              className="input-field font-normal"
              type="email"
              placeholder="you@example.com (optional)"
              value={form.email}
              onChange={(e) => {
                form.setEmail(e.target.value);
                rememberContactEmail(e.target.value);
              }}
            />
          </label>
          <label className="flex items-center gap-2 text-xs">
            <input type="checkbox" checked={form.includeDiagnostics} onChange={(e) => form.setIncludeDiagnostics(e.target.checked)} />
            Include diagnostic info <span className="text-[var(--text-muted)]">(Windows, App v1.0.0)</span>
          </label>
          {form.errorMessage && (
            <div role="alert" className="flex items-center gap-2 rounded-lg border border-destructive/40 bg-destructive-dim p-3 text-xs">
              <span className="flex-1">{form.errorMessage}</span>
              <button className="btn btn-secondary gap-1 text-xs" title="Open public issue on GitHub" onClick={() => void form.openGitHubIssue()}>
                <ExternalLink className="size-3.5" /> GitHub Issue
              </button>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button className="btn btn-ghost" onClick={form.closeModal}>
              Cancel
            </button>
            <button className="btn btn-primary" disabled={disabled} onClick={() => void submit()}>
              {form.isSubmitting ? (
                <>
                  <Loader2 className="size-4 animate-spin" /> Sending...
                </>
              ) : (
                "Send Feedback"
              )}
            </button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
