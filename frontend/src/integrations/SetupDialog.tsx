// The setup dialog of one plug-in: its state, the AI-engine choice, the setup guide, and the
// form that stores, tests or removes its credential.
//
// Stored credentials are never put back into the form: inputs start empty, the eye button
// shows only what was typed, and what is saved shows as its last four characters at most.
//
// "Test Connection" of an AI provider asks the program to try the key with the provider (its
// model list): the key typed in the form, else the stored one. The other plug-ins are not
// contacted: their test says only whether a credential is stored.
import { CheckCircle2, ExternalLink, Eye, EyeOff, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useToast } from "../components/shell/Toasts";
import { Dialog } from "../components/ui/dialog";
import { api } from "../lib/api";
import { errorText } from "../lib/errors";
import { openExternal } from "../lib/shell";
import { useSettingsStore } from "../stores/settings";
import { AuthManager, type CredentialHint } from "./AuthManager";
import { CredentialNote, PluginIcon } from "./IntegrationCard";
import { categoryLabel, isActiveEngine } from "./presentation";
import type { AuthField, IntegrationPlugin } from "./types";

export const kCloseAfterSaveMs = 1200;

const kDefaultField: AuthField = {
  id: "token",
  label: "API Token / Secret Key",
  placeholder: "Paste your secret key here...",
  type: "password",
};

// The text of a failure: a plain text is shown as it is, anything else by the fallback.
function failureText(failure: unknown, fallback: string): string {
  return typeof failure === "string" ? errorText(failure) : fallback;
}

export function SetupDialog({
  plugin,
  onClose,
  onChange,
}: {
  plugin: IntegrationPlugin;
  onClose: () => void;
  onChange: () => void;
}) {
  const { showToast } = useToast();
  const aiProvider = useSettingsStore((s) => s.settings.aiProvider);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const { manifest, auth } = plugin;
  const fields = auth.fields ?? [kDefaultField];
  const [form, setForm] = useState<Record<string, string>>({});
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const [connected, setConnected] = useState(false);
  const [hint, setHint] = useState<CredentialHint | null>(null);
  const [error, setError] = useState<string | null>(null);
  // What the success panel reports: a stored credential, or a key the provider accepted.
  const [verified, setVerified] = useState<"saved" | "tested" | null>(null);
  const [busy, setBusy] = useState(false);
  const [testing, setTesting] = useState(false);
  const live = useRef(true);
  const aborter = useRef(new AbortController());
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const refreshHint = () => {
    if (auth.type !== "api_key") return;
    void AuthManager.savedHint(manifest.id, auth.shownPart).then((h) => live.current && setHint(h));
  };

  useEffect(() => {
    live.current = true;
    setForm({});
    setError(null);
    setVerified(null);
    auth
      .isConnected()
      .then((on) => live.current && setConnected(on))
      .catch(() => live.current && setConnected(false));
    refreshHint();
    const abort = aborter.current;
    return () => {
      live.current = false;
      abort.abort();
      if (closeTimer.current) clearTimeout(closeTimer.current);
    };
  }, [plugin]);

  const fail = (text: string) => {
    setVerified(null);
    setError(text);
    showToast(text, "error");
  };

  const typed = Object.values(form).some((v) => v !== "");

  const save = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const value = auth.fields ? { ...form } : (form[kDefaultField.id] ?? Object.values(form)[0] ?? "");
      await auth.authenticate(value);
      if (!live.current) return;
      setConnected(true);
      setVerified("saved");
      setForm({});
      refreshHint();
      showToast(`${manifest.name} connected successfully!`, "success");
      onChange();
      closeTimer.current = setTimeout(onClose, kCloseAfterSaveMs);
    } catch (failure) {
      if (live.current) fail(failureText(failure, "Connection failed. Please check your credentials."));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const isAi = manifest.category === "AI Providers";

  const test = async () => {
    setError(null);
    setVerified(null);
    setTesting(true);
    try {
      // An AI provider's key typed in the form is tried before it is saved.
      const typedKey = isAi ? (Object.values(form).find((v) => v.trim() !== "") ?? "") : "";
      if (!typedKey && !(await AuthManager.isAuthenticated(manifest.id))) throw "No credentials found. Please save setup first.";
      if (!live.current) return;
      if (!isAi) {
        // The provider is not asked, so this must not read as a verified connection.
        setVerified("saved");
        showToast(`${manifest.name}: a key is stored. The provider has not been contacted to check it.`, "info");
        return;
      }
      const check = await api.testProviderToken(manifest.id, typedKey || undefined).catch((e: unknown) => {
        throw errorText(e);
      });
      if (!live.current) return;
      if (!check.ok) throw check.message;
      setVerified("tested");
      showToast(`Connection verified! ${manifest.name} is ready.`, "success");
    } catch (failure) {
      if (live.current) fail(failureText(failure, "Verification failed"));
    } finally {
      if (live.current) setTesting(false);
    }
  };

  const disconnect = async () => {
    try {
      await auth.disconnect();
      if (!live.current) return;
      setConnected(false);
      setVerified(null);
      setForm({});
      setHint({ saved: false, lastFour: null });
      showToast(`${manifest.name} disconnected.`, "info");
      onChange();
    } catch {
      if (live.current) showToast("Failed to disconnect.", "error");
    }
  };

  const connectCalendar = async () => {
    setError(null);
    try {
      await auth.authenticate("", aborter.current.signal);
      if (!live.current) return;
      setConnected(true);
      onChange();
      onClose();
    } catch (failure) {
      if (live.current) fail(failureText(failure, "Connection failed. Please check your credentials."));
    }
  };

  const setActive = async () => {
    try {
      await updateSettings({ aiProvider: manifest.id });
      showToast(`${manifest.name} set as primary AI inference engine!`, "success");
    } catch {
      showToast("Failed to update active AI engine.", "error");
    }
  };

  const active = isActiveEngine(aiProvider, manifest.id);
  const guide = manifest.setupGuide;

  return (
    <Dialog open onClose={onClose} label={`${manifest.name} setup`} className="max-w-xl">
      <div className="flex items-start gap-3 border-b border-border p-5">
        <PluginIcon plugin={plugin} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="text-lg font-semibold">{manifest.name}</h3>
            <span className="badge">{categoryLabel(manifest.category)}</span>
            {connected ? (
              <span className="badge flex items-center gap-1 text-success">
                <span className="status-dot connected animate-pulse" /> Connected
              </span>
            ) : (
              <span className="badge text-warning">Setup Needed</span>
            )}
          </div>
          <p className="mt-1 text-sm text-muted-foreground">{manifest.description}</p>
        </div>
        <button aria-label="Close" className="text-muted-foreground hover:text-foreground" onClick={onClose}>
          <X className="size-5" />
        </button>
      </div>

      <div className="flex flex-col gap-4 overflow-y-auto p-5">
        {isAi && connected && (
          <div className="flex items-center justify-between gap-3 rounded-lg border border-border p-3">
            {active ? (
              <div>
                <p className="font-semibold">Primary AI Engine for Summaries</p>
                <p className="text-xs text-muted-foreground">Active for live copilot, notes, and task extraction</p>
              </div>
            ) : (
              <>
                <div>
                  <p className="font-semibold">Use this model for meeting summaries</p>
                  <p className="text-xs text-muted-foreground">Click to make this your default inference engine</p>
                </div>
                <button className="btn btn-primary" onClick={() => void setActive()}>
                  Set as Active
                </button>
              </>
            )}
          </div>
        )}

        {guide && (
          <div className="rounded-lg border border-border bg-surface-raised p-4 text-sm">
            <div className="mb-2 flex items-center justify-between gap-2">
              <p className="font-semibold">How to Connect in 30 Seconds</p>
              {guide.url && (
                <button className="btn btn-ghost text-xs" onClick={() => void openExternal(guide.url as string)}>
                  {guide.urlLabel || "Open Developer Portal"} <ExternalLink className="size-3.5" />
                </button>
              )}
            </div>
            <ol className="list-decimal space-y-1 pl-5 text-muted-foreground">
              {guide.steps.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
            <p className="mt-3 text-xs">
              <span className="font-semibold">Where to use in Lumora:</span> {guide.whereToUse}
            </p>
            <p className="mt-1 text-xs text-muted-foreground">{guide.note}</p>
          </div>
        )}

        {error ? (
          <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive-dim p-3 text-sm">
            <p className="font-semibold text-destructive">Connection Error</p>
            <p>{error}</p>
          </div>
        ) : (
          verified && (
            <div className="flex items-center gap-2 rounded-lg border border-success/40 p-3 text-sm text-success">
              <CheckCircle2 className="size-4" />{" "}
              {verified === "tested" ? "Connection verified & ready to use!" : "Saved in the system keyring."}
            </div>
          )
        )}

        {auth.type === "api_key" && (
          <form className="flex flex-col gap-3" onSubmit={(e) => void save(e)}>
            <CredentialNote hint={hint} />
            {fields.map((field) => (
              <label key={field.id} className="flex flex-col gap-1 text-sm">
                <span className="font-medium">{field.label}</span>
                <span className="relative">
                  <input
                    className="input-field w-full pr-10"
                    type={field.type === "password" && !revealed[field.id] ? "password" : "text"}
                    placeholder={field.placeholder}
                    autoComplete="off"
                    spellCheck={false}
                    value={form[field.id] ?? ""}
                    onChange={(e) => setForm((f) => ({ ...f, [field.id]: e.target.value }))}
                  />
                  {field.type === "password" && (
                    <button
                      type="button"
                      aria-label={revealed[field.id] ? "Hide" : "Show"}
                      className="absolute top-1/2 right-3 -translate-y-1/2 text-muted-foreground"
                      onClick={() => setRevealed((r) => ({ ...r, [field.id]: !r[field.id] }))}
                    >
                      {revealed[field.id] ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
                    </button>
                  )}
                </span>
              </label>
            ))}
            <p className="text-xs text-muted-foreground">Encrypted locally with AES-GCM on this device. Never uploaded to cloud.</p>
            <div className="flex flex-wrap justify-end gap-2">
              {connected && (
                <>
                  <button
                    type="button"
                    className="btn btn-secondary"
                    disabled={testing}
                    aria-busy={testing}
                    onClick={() => void test()}
                  >
                    Test Connection
                  </button>
                  <button type="button" className="btn btn-danger" onClick={() => void disconnect()}>
                    Disconnect
                  </button>
                </>
              )}
              <button type="submit" className="btn btn-primary" disabled={busy || (!typed && !connected)}>
                {connected ? "Update Credentials" : "Save & Connect"}
              </button>
            </div>
          </form>
        )}

        {auth.type === "oauth2" && (
          <div className="flex flex-col gap-3 text-sm">
            <p className="text-muted-foreground">Google Calendar connects securely via OAuth or your Secret iCal address.</p>
            {connected ? (
              <button className="btn btn-danger self-end" onClick={() => void disconnect()}>
                Disconnect Calendar
              </button>
            ) : (
              <button className="btn btn-primary self-end" onClick={() => void connectCalendar()}>
                Open Calendar Connect Modal
              </button>
            )}
          </div>
        )}

        {auth.type === "none" && (
          <div className="rounded-lg border border-border p-4 text-sm">
            <p className="font-semibold">Ready to Use Out of the Box</p>
            <p className="text-muted-foreground">
              This integration connects to your computer's built-in email client automatically. No API tokens or passwords needed!
            </p>
          </div>
        )}
      </div>
    </Dialog>
  );
}
