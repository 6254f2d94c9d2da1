// "Sync Action Items": the shown items handed to Slack, Notion, the clipboard or an e-mail
// draft. Credentials are kept by the credential store; the webhook address, the Notion
// secret and the payloads are never logged.
import { Check, Copy, Mail, MessageSquare, NotebookPen, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Dialog } from "../../components/ui/dialog";
import { useToast } from "../../components/shell/Toasts";
import { AuthManager } from "../../integrations/AuthManager";
import { api } from "../../lib/api";
import { kNotionIntegrationsUrl, kSlackWebhooksHelpUrl } from "../../lib/config";
import { errorText } from "../../lib/errors";
import { openExternal, openUrl } from "../../lib/shell";
import type { GlobalTask } from "../../lib/tasks";
import { checklistText, emailAddress, readNotionCredential, shortDate, slackPayload } from "./rules";

const kSlackId = "lumora.slack";
const kNotionId = "lumora.notion";
const kCloseAfterMs = 1200;

function Card({ icon, title, hint, badge, children }: { icon: ReactNode; title: string; hint: string; badge: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-xl border border-[var(--border)] p-4" aria-label={title}>
      <div className="flex items-start gap-3">
        <span className="rounded-lg bg-white/5 p-2">{icon}</span>
        <div className="flex-1">
          <h3 className="text-sm font-semibold">{title}</h3>
          <p className="text-xs text-muted-foreground">{hint}</p>
        </div>
        <span className="rounded-full bg-white/10 px-2 py-0.5 text-[11px]">{badge}</span>
      </div>
      {children}
    </section>
  );
}

const btn = "rounded-lg bg-[var(--accent)] px-3 py-1.5 text-sm font-medium text-black disabled:opacity-40";
const field = "w-full rounded-lg border border-[var(--border)] bg-transparent px-3 py-1.5 text-sm outline-none";

export function SyncDialog({ open, onClose, items, urgentOnly }: { open: boolean; onClose: () => void; items: GlobalTask[]; urgentOnly: boolean }) {
  const { showToast } = useToast();
  const [slackOk, setSlackOk] = useState(false);
  const [notionOk, setNotionOk] = useState(false);
  const [panel, setPanel] = useState<"slack" | "notion" | null>(null);
  const [webhook, setWebhook] = useState("");
  const [secret, setSecret] = useState("");
  const [pageId, setPageId] = useState("");
  const [busy, setBusy] = useState<"slack" | "notion" | null>(null);
  const [copied, setCopied] = useState(false);
  const n = items.length;

  useEffect(() => {
    if (!open) return;
    setPanel(null);
    void AuthManager.isAuthenticated(kSlackId).then(setSlackOk, () => setSlackOk(false));
    void AuthManager.isAuthenticated(kNotionId).then(setNotionOk, () => setNotionOk(false));
  }, [open]);

  const closeSoon = () => setTimeout(onClose, kCloseAfterMs);

  const postSlack = async () => {
    const address = (await AuthManager.getToken(kSlackId).catch(() => null))?.trim();
    if (!address) {
      setPanel("slack");
      showToast("Please enter your Slack Webhook URL first.", "error");
      return;
    }
    setBusy("slack");
    try {
      await api.executeIntegration({ plugin_id: kSlackId, action: "export", payload: slackPayload(items), auth_token: address });
      showToast(`Sent ${n} action items to Slack!`, "success");
      closeSoon();
    } catch (e) {
      showToast(`Slack Push Failed: ${errorText(e)}`, "error");
    } finally {
      setBusy(null);
    }
  };

  const saveSlack = async () => {
    const address = webhook.trim();
    if (!address) return showToast("Please enter a valid Slack webhook URL", "error");
    try {
      await AuthManager.setToken(kSlackId, address);
      setSlackOk(true);
      setPanel(null);
      setWebhook("");
      showToast("Slack Webhook connected successfully!", "success");
    } catch (e) {
      showToast(`Failed to save: ${errorText(e)}`, "error");
    }
  };

  const pushNotion = async () => {
    const stored = await AuthManager.getToken(kNotionId).catch(() => null);
    if (!stored) {
      setPanel("notion");
      showToast("Please configure your Notion token & Page ID first.", "error");
      return;
    }
    const cred = readNotionCredential(stored);
    if (!cred.secret || !cred.pageId) {
      setPanel("notion");
      showToast("Missing Notion Secret or Page ID.", "error");
      return;
    }
    setBusy("notion");
    const now = new Date();
    try {
      await api.pushTaskToNotion({
        token: cred.secret,
        pageId: cred.pageId,
        title: `Action Items — ${shortDate(now)} (${n} tasks)`,
        content: checklistText(items, now),
      });
      showToast(`Synced ${n} action items to Notion!`, "success");
      closeSoon();
    } catch (e) {
      showToast(`Notion Sync Failed: ${errorText(e)}`, "error");
    } finally {
      setBusy(null);
    }
  };

  const saveNotion = async () => {
    if (!secret.trim() || !pageId.trim()) return showToast("Both Notion Secret and Page ID are required", "error");
    try {
      await AuthManager.setToken(kNotionId, JSON.stringify({ token: secret.trim(), pageId: pageId.trim() }));
      setNotionOk(true);
      setPanel(null);
      setSecret("");
      setPageId("");
      showToast("Notion connected successfully!", "success");
    } catch (e) {
      showToast(`Failed to save: ${errorText(e)}`, "error");
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(checklistText(items, new Date()));
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
      showToast("Checklist copied to clipboard!", "success");
    } catch {
      showToast("Failed to copy to clipboard", "error");
    }
  };

  const email = async () => {
    try {
      await openUrl(emailAddress(items, new Date()));
      showToast("Opened email draft with action items!", "success");
    } catch (e) {
      showToast(`Failed to open email: ${errorText(e)}`, "error");
    }
  };

  return (
    <Dialog open={open} onClose={onClose} label="Sync Action Items" className="w-[620px] max-w-[95vw] p-0">
      <div className="flex items-start justify-between border-b border-[var(--border)] px-5 py-4">
        <div>
          <h2 className="flex items-center gap-2 font-semibold">
            Sync Action Items <span className="rounded-full bg-white/10 px-2 py-0.5 text-xs">{`${n} Tasks`}</span>
          </h2>
          <p className="text-sm text-muted-foreground">Dispatch detected meeting tasks directly into your team tools</p>
        </div>
        <button type="button" aria-label="Close dialog" className="rounded p-1 hover:bg-white/10" onClick={onClose}>
          <X className="h-4 w-4" />
        </button>
      </div>
      <div className="flex max-h-[65vh] flex-col gap-3 overflow-y-auto p-5">
        <Card icon={<MessageSquare className="h-4 w-4" />} title="Slack Channel" hint="Post checklist with owners & timestamps to your team channel" badge={slackOk ? "Connected" : "Setup Required"}>
          {slackOk ? (
            <button type="button" className={btn} disabled={busy === "slack"} onClick={() => void postSlack()}>
              {busy === "slack" ? "Sending..." : "Post to Slack"}
            </button>
          ) : (
            <button type="button" className={btn} onClick={() => setPanel("slack")}>Connect</button>
          )}
          {panel === "slack" && (
            <div className="flex flex-col gap-2 rounded-lg bg-white/5 p-3 text-sm">
              <h4 className="font-medium">How to get your Slack Webhook</h4>
              <button type="button" className="self-start text-[var(--accent)] hover:underline" onClick={() => void openExternal(kSlackWebhooksHelpUrl)}>Open Slack API</button>
              <ol className="list-decimal pl-5 text-xs text-muted-foreground">
                <li>Create a Slack app for your workspace.</li>
                <li>Turn on Incoming Webhooks.</li>
                <li>Add a new webhook and pick the channel.</li>
                <li>Copy the webhook address and paste it below.</li>
              </ol>
              <label className="flex flex-col gap-1 text-xs">
                Incoming Webhook URL
                <input className={field} value={webhook} onChange={(e) => setWebhook(e.target.value)} />
              </label>
              <button type="button" className={btn} disabled={!webhook} onClick={() => void saveSlack()}>Save &amp; Connect Slack</button>
            </div>
          )}
        </Card>
        <Card icon={<NotebookPen className="h-4 w-4" />} title="Notion Workspace" hint="Create a dedicated page with interactive checkboxes in Notion" badge={notionOk ? "Connected" : "Setup Required"}>
          {notionOk ? (
            <button type="button" className={btn} disabled={busy === "notion"} onClick={() => void pushNotion()}>
              {busy === "notion" ? "Syncing..." : "Push to Notion"}
            </button>
          ) : (
            <button type="button" className={btn} onClick={() => setPanel("notion")}>Connect</button>
          )}
          {panel === "notion" && (
            <div className="flex flex-col gap-2 rounded-lg bg-white/5 p-3 text-sm">
              <h4 className="font-medium">How to connect your Notion page</h4>
              <button type="button" className="self-start text-[var(--accent)] hover:underline" onClick={() => void openExternal(kNotionIntegrationsUrl)}>Notion Integrations</button>
              <ol className="list-decimal pl-5 text-xs text-muted-foreground">
                <li>Create an integration named "Lumora" and copy its secret.</li>
                <li>Open the target page in Notion.</li>
                <li>Connect the integration to the page.</li>
                <li>Copy the 32-character page id from the page address.</li>
              </ol>
              <label className="flex flex-col gap-1 text-xs">
                Integration Secret
                <input type="password" className={field} value={secret} onChange={(e) => setSecret(e.target.value)} />
              </label>
              <label className="flex flex-col gap-1 text-xs">
                Target Page ID (32-character string from Notion URL)
                <input className={field} value={pageId} onChange={(e) => setPageId(e.target.value)} />
              </label>
              <button type="button" className={btn} disabled={!secret || !pageId} onClick={() => void saveNotion()}>Save &amp; Connect Notion</button>
            </div>
          )}
        </Card>
        <Card icon={<Copy className="h-4 w-4" />} title="Copy as Markdown Checklist" hint="Ready to paste into Jira, Linear, GitHub Issues, or Slack" badge="Markdown">
          <button type="button" className={btn} onClick={() => void copy()}>
            {copied ? (
              <span className="flex items-center gap-1"><Check className="h-4 w-4" /> Copied!</span>
            ) : (
              "Copy"
            )}
          </button>
        </Card>
        <Card icon={<Mail className="h-4 w-4" />} title="Email Task Digest" hint="Open pre-filled draft in Gmail or default mail app to send to assignees" badge="Ready">
          <button type="button" className={btn} onClick={() => void email()}>Email</button>
        </Card>
      </div>
      <div className="flex items-center justify-between border-t border-[var(--border)] px-5 py-3 text-sm">
        <span className="text-muted-foreground">{`Showing ${n} ${urgentOnly ? "urgent " : ""}action items`}</span>
        <button type="button" className="rounded-lg px-3 py-1.5 hover:bg-white/5" onClick={onClose}>Close</button>
      </div>
    </Dialog>
  );
}
