// Sign-in: e-mail accounts of the identity service, password reset, Google sign-in (the
// service's pop-up, else the system browser and the program's loopback road) and the
// profile step for a user without a display name.
import { Eye, EyeOff, Loader2 } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router-dom";
import { BackgroundVideo } from "../components/shell/BackgroundVideo";
import { ProfileEditor, type ProfileResult } from "../components/shell/ProfileEditor";
import { api } from "../lib/api";
import { listen, type Unsubscribe } from "../lib/bridge/client";
import { buildConfig } from "../lib/config";
import { errorText } from "../lib/errors";
import { errorCode, identity, type IdentityUser } from "../lib/identity";
import { openUrl, shellOpen, dragOnPress } from "../lib/shell";
import {
  authErrorText,
  checkSubmit,
  isRedirectUriError,
  kGoogleTimeoutMs,
  kLoopbackRedirect,
  onwardPath,
  parseGoogleResult,
  resetErrorText,
  userFromGoogleResult,
  type Mode,
} from "../lib/signIn";
import { setItem, storageKeys } from "../lib/storage";
import { cn } from "../lib/cn";
import { useAuthStore } from "../stores/auth";

function PasswordField({
  label,
  value,
  onChange,
  shown,
  toggle,
  extra,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  shown: boolean;
  toggle: () => void;
  extra?: React.ReactNode;
}) {
  // The label names only the field: the reset link and the show button sit beside it, each
  // with its own name ("Show password", "Show confirm password").
  const id = useId();
  const what = label.toLowerCase();
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span className="flex justify-between">
        <label htmlFor={id}>{label}</label>
        {extra}
      </span>
      <span className="relative">
        <input
          id={id}
          className="input-field pr-10"
          type={shown ? "text" : "password"}
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        <button
          type="button"
          className="absolute top-1/2 right-3 -translate-y-1/2 text-[var(--text-muted)]"
          aria-label={shown ? `Hide ${what}` : `Show ${what}`}
          onClick={toggle}
        >
          {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
        </button>
      </span>
    </div>
  );
}

export function LoginPage() {
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.user);
  const setUser = useAuthStore((s) => s.setUser);
  const [mode, setMode] = useState<Mode>("signin");
  const [resetView, setResetView] = useState(false);
  const [fullName, setFullName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [showConfirm, setShowConfirm] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [profileStep, setProfileStep] = useState(false);
  const google = useRef<{ offs: Unsubscribe[]; timer: ReturnType<typeof setTimeout> | null; attempt: number }>({
    offs: [],
    timer: null,
    attempt: 0,
  });

  const routeOnward = useCallback(() => navigate(onwardPath()), [navigate]);
  // While a sign-in is being completed here, the page itself decides where to go.
  const completing = useRef(false);

  useEffect(() => {
    if (user && !profileStep && !completing.current) routeOnward();
  }, [user, profileStep, routeOnward]);

  const dropGoogle = useCallback(() => {
    const g = google.current;
    g.attempt += 1;
    for (const off of g.offs) void off();
    g.offs = [];
    if (g.timer) clearTimeout(g.timer);
    g.timer = null;
  }, []);

  useEffect(() => dropGoogle, [dropGoogle]);

  const signedIn = (u: IdentityUser) => {
    setUser(u);
    setItem(storageKeys.hasSeenOnboarding, "true");
    if (u.displayName) routeOnward();
    else setProfileStep(true);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setSuccess(null);
    const problem = checkSubmit(mode, email, password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    completing.current = true;
    try {
      if (mode === "signin") {
        const u = await identity().signInWithEmail(email.trim(), password);
        setItem(storageKeys.hasSeenOnboarding, "true");
        if (u.displayName) {
          setUser(u);
          routeOnward();
        } else {
          setProfileStep(true);
          setUser(u);
        }
      } else {
        let u = await identity().createAccount(email.trim(), password);
        setItem(storageKeys.hasSeenOnboarding, "true");
        const name = fullName.trim();
        if (name) {
          try {
            u = await identity().updateProfile({ displayName: name });
          } catch (err) {
            console.error("Initial displayName update failed:", errorText(err));
            u = { ...u, displayName: name };
          }
        }
        setProfileStep(true);
        setUser(u);
      }
    } catch (err) {
      setError(authErrorText(err, mode));
    } finally {
      completing.current = false;
      setBusy(false);
    }
  };

  const sendReset = async (e: FormEvent) => {
    e.preventDefault();
    setError(null);
    setSuccess(null);
    if (email.trim() === "") {
      setError("Please enter your email address.");
      return;
    }
    setBusy(true);
    try {
      await identity().sendPasswordReset(email.trim());
      setSuccess("Password reset link sent! Check your inbox.");
    } catch (err) {
      setError(resetErrorText(err));
    } finally {
      setBusy(false);
    }
  };

  const googleSignIn = async () => {
    setError(null);
    setSuccess(null);
    setWaiting(true);
    try {
      const u = await identity().signInWithGooglePopup();
      signedIn(u);
      setWaiting(false);
      return;
    } catch (err) {
      console.warn("Firebase popup sign-in did not complete, trying browser loopback flow:", errorCode(err));
      if (errorCode(err) === "auth/popup-closed-by-user") {
        setWaiting(false);
        return;
      }
    }
    dropGoogle();
    const g = google.current;
    const attempt = g.attempt;
    const settle = () => {
      if (g.attempt !== attempt) return false;
      dropGoogle();
      setWaiting(false);
      return true;
    };
    try {
      const offToken = await listen<unknown>("oauth_id_token", async (ev) => {
        if (!settle()) return;
        try {
          const result = parseGoogleResult(ev.payload);
          let u: IdentityUser | null = null;
          if (result.id_token) {
            try {
              u = await identity().signInWithGoogleCredential(result.id_token, result.access_token);
            } catch (err) {
              console.warn("Firebase credential sign-in fallback:", errorCode(err));
            }
          }
          signedIn(u ?? userFromGoogleResult(result, Date.now()));
        } catch (err) {
          console.error("Token processing error:", errorText(err));
          setError("Failed to complete sign-in. Please try again.");
        }
      });
      g.offs.push(offToken);
      const offError = await listen<unknown>("oauth_error", (ev) => {
        if (!settle()) return;
        setError(typeof ev.payload === "string" && ev.payload ? ev.payload : "Google sign-in was cancelled or failed.");
      });
      g.offs.push(offError);
      if (g.attempt !== attempt) {
        dropGoogle();
        return;
      }
      g.timer = setTimeout(() => {
        if (settle()) setError("Sign-in timed out. Please try again.");
      }, kGoogleTimeoutMs);
      const url = await api.getGoogleAuthUrl("signin");
      try {
        await openUrl(url);
      } catch {
        try {
          await shellOpen(url);
        } catch {
          window.open(url, "_blank", "noopener");
        }
      }
    } catch (err) {
      console.error("Google Auth Error:", errorText(err));
      if (g.attempt === attempt) {
        dropGoogle();
        setWaiting(false);
        setError(errorText(err) || "Failed to start Google sign-in.");
      }
    }
  };

  const cancelGoogle = () => {
    dropGoogle();
    setWaiting(false);
    setError(null);
  };

  const completeProfile = async ({ username, avatarId }: ProfileResult) => {
    if (identity().currentUser()) {
      try {
        const u = await identity().updateProfile({ displayName: username, photoURL: `avatar:${avatarId}` });
        setUser(u);
      } catch (err) {
        console.error("Failed to update profile", errorText(err));
      }
    }
    setItem(storageKeys.hasSeenOnboarding, "true");
    setProfileStep(false);
    routeOnward();
  };

  if (profileStep) {
    return (
      <div className="flex h-full items-center justify-center bg-background p-6">
        <ProfileEditor
          variant="standalone"
          onComplete={completeProfile}
          defaultUsername={user?.displayName || fullName.trim() || (user?.email ?? email).split("@")[0]}
        />
      </div>
    );
  }

  const setupHint = error !== null && isRedirectUriError(error);

  return (
    <div className="relative flex h-full items-center justify-center overflow-hidden bg-background p-6">
      <BackgroundVideo />
      <div className="fixed top-0 right-0 left-0 z-[70] h-8" onMouseDown={dragOnPress} aria-hidden="true" />
      <div className="card relative z-10 flex w-full max-w-md flex-col gap-5 p-8 shadow-lg">
        {waiting ? (
          <div className="flex flex-col items-center gap-4 text-center">
            <Loader2 className="size-8 animate-spin text-[var(--accent)]" />
            <h1 className="text-xl font-bold">Waiting for browser sign-in...</h1>
            <p className="text-sm text-[var(--text-muted)]">
              Complete sign-in in your browser window. Once authorized, you will automatically be signed in.
            </p>
            <button className="btn btn-secondary" onClick={cancelGoogle}>
              Cancel Sign In
            </button>
          </div>
        ) : resetView ? (
          <form className="flex flex-col gap-4" onSubmit={sendReset} noValidate>
            <div>
              <h1 className="text-2xl font-bold">Reset Password</h1>
              <p className="text-sm text-[var(--text-muted)]">Enter your email to receive recovery instructions.</p>
            </div>
            <label className="flex flex-col gap-1 text-sm">
              Email Address
              <input className="input-field" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </label>
            {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
            {success && <p className="text-sm text-success">{success}</p>}
            <button className="btn btn-primary" type="submit" disabled={busy}>
              {busy ? "Sending email..." : "Send Reset Link"}
            </button>
            <button type="button" className="text-sm text-[var(--accent)]" onClick={() => setResetView(false)}>
              Back to Sign In
            </button>
          </form>
        ) : (
          <>
            <div className="grid grid-cols-2 gap-1 rounded-xl bg-surface-raised p-1">
              {(["signin", "create"] as const).map((m) => (
                <button
                  key={m}
                  className={cn("tab-item rounded-lg border border-transparent py-1.5 text-sm", mode === m && "active")}
                  onClick={() => {
                    setMode(m);
                    setError(null);
                  }}
                >
                  {m === "signin" ? "Sign In" : "Create Account"}
                </button>
              ))}
            </div>
            <div>
              <h1 className="text-2xl font-bold">{mode === "signin" ? "Welcome Back" : "Create Account"}</h1>
              <p className="text-sm text-[var(--text-muted)]">
                {mode === "signin" ? "Sign in to access your workspace." : "Sign up in seconds to start with LUMORA."}
              </p>
            </div>
            <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
              {mode === "create" && (
                <label className="flex flex-col gap-1 text-sm">
                  Full Name
                  <input className="input-field" value={fullName} onChange={(e) => setFullName(e.target.value)} />
                </label>
              )}
              <label className="flex flex-col gap-1 text-sm">
                Email Address
                <input className="input-field" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
              </label>
              <PasswordField
                label="Password"
                value={password}
                onChange={setPassword}
                shown={showPassword}
                toggle={() => setShowPassword(!showPassword)}
                extra={
                  mode === "signin" && (
                    <button type="button" className="text-xs text-[var(--accent)]" onClick={() => setResetView(true)}>
                      Forgot password?
                    </button>
                  )
                }
              />
              {mode === "create" && (
                <PasswordField
                  label="Confirm Password"
                  value={confirm}
                  onChange={setConfirm}
                  shown={showConfirm}
                  toggle={() => setShowConfirm(!showConfirm)}
                />
              )}
              {error && !setupHint && (
                <p role="alert" className="text-sm text-destructive">
                  {error}
                </p>
              )}
              {setupHint && (
                <div role="alert" className="rounded-lg border border-[var(--border)] p-3 text-sm">
                  <p className="font-semibold">Google Cloud Setup Required:</p>
                  <p className="text-[var(--text-secondary)]">
                    Add {kLoopbackRedirect} to Authorized redirect URIs in Google Cloud Console, or sign in with Email &amp;
                    Password below.
                  </p>
                  {buildConfig.cloudConsoleUrl && (
                    <button
                      type="button"
                      className="mt-2 text-[var(--accent)]"
                      onClick={() => void openUrl(buildConfig.cloudConsoleUrl as string).catch(() => {})}
                    >
                      Open Google Cloud Console →
                    </button>
                  )}
                </div>
              )}
              {success && <p className="text-sm text-success">{success}</p>}
              <button className="btn btn-primary mt-1" type="submit" disabled={busy}>
                {busy ? "Please wait..." : mode === "signin" ? "Sign In" : "Create Account"}
              </button>
            </form>
            <div className="flex items-center gap-3 text-xs text-[var(--text-muted)]">
              <span className="h-px flex-1 bg-[var(--border)]" /> or continue with <span className="h-px flex-1 bg-[var(--border)]" />
            </div>
            <button className="btn btn-secondary" onClick={googleSignIn}>
              Sign in with Google
            </button>
            <p className="text-center text-sm text-[var(--text-muted)]">
              {mode === "signin" ? "Don't have an account? " : "Already have an account? "}
              <button
                className="text-[var(--accent)]"
                onClick={() => {
                  setMode(mode === "signin" ? "create" : "signin");
                  setError(null);
                }}
              >
                {mode === "signin" ? "Sign up" : "Sign in"}
              </button>
            </p>
          </>
        )}
      </div>
    </div>
  );
}
