// The first-start tour: Welcome, Features, Ready. Finishing (Skip, Escape or the last
// step's button) marks onboarding as seen and goes to sign-in.
import { Brain, Keyboard, Layers, Mic, NotebookPen, Radio, ShieldCheck } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { inputLevel } from "../lib/micLevel";
import { setItem, storageKeys } from "../lib/storage";
import { cn } from "../lib/cn";

const kSteps = ["Welcome", "Features", "Ready"];

function MicCheck() {
  const [level, setLevel] = useState(0);
  const [running, setRunning] = useState(false);
  const [detected, setDetected] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const parts = useRef<{ stream: MediaStream; ctx: AudioContext; frame: number } | null>(null);

  const stop = useCallback(() => {
    const p = parts.current;
    parts.current = null;
    if (p) {
      cancelAnimationFrame(p.frame);
      p.stream.getTracks().forEach((t) => t.stop());
      void p.ctx.close().catch(() => {});
    }
    setRunning(false);
    setLevel(0);
  }, []);

  useEffect(() => stop, [stop]);

  const start = async () => {
    setError(null);
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 256;
      ctx.createMediaStreamSource(stream).connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const p = { stream, ctx, frame: 0 };
      parts.current = p;
      const tick = () => {
        analyser.getByteFrequencyData(bins);
        const value = inputLevel(bins);
        setLevel(value);
        if (value > 10) setDetected(true);
        p.frame = requestAnimationFrame(tick);
      };
      p.frame = requestAnimationFrame(tick);
      setRunning(true);
    } catch {
      setError("Microphone permission denied or device not found.");
    }
  };

  return (
    <div className="card flex flex-col gap-3 p-5">
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-2 text-sm font-semibold">
          <Mic className="size-4" /> Microphone Hardware Check
        </span>
        <button className="btn btn-secondary" onClick={running ? stop : start}>
          {running ? "Stop Test" : "Test Mic"}
        </button>
      </div>
      <div className="text-[11px] font-semibold tracking-wider text-[var(--text-muted)]">INPUT LEVEL</div>
      <div className="h-2 overflow-hidden rounded-full bg-surface-raised">
        <div
          data-testid="mic-level"
          data-level={level}
          className="h-full rounded-full bg-[var(--accent)] transition-[width]"
          style={{ width: `${Math.max(4, level)}%` }}
        />
      </div>
      <div className="text-xs text-[var(--text-muted)]">{level}%</div>
      {detected && <p className="text-xs text-success">Audio signal detected clearly</p>}
      {error && <p className="text-xs text-destructive">{error}</p>}
    </div>
  );
}

export function OnboardingPage() {
  const navigate = useNavigate();
  const [step, setStep] = useState(0);
  const [flipped, setFlipped] = useState(false);
  const [notesTab, setNotesTab] = useState<"Summary" | "Tasks">("Summary");

  const finish = useCallback(() => {
    setItem(storageKeys.hasSeenOnboarding, "true");
    navigate("/login");
  }, [navigate]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") finish();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [finish]);

  return (
    <div className="flex h-full flex-col overflow-y-auto bg-background p-10 pt-12">
      <header className="mb-8 flex items-center gap-3">
        <img src="/logo.png" alt="" width={32} height={32} className="rounded-lg" />
        <span className="text-lg font-bold">Lumora</span>
        <span className="badge bg-surface-raised text-[var(--text-muted)]">v1.0.0</span>
        <nav className="ml-auto flex gap-2" aria-label="Steps">
          {kSteps.map((label, i) => (
            <button
              key={label}
              onClick={() => setStep(i)}
              aria-current={i === step ? "step" : undefined}
              className={cn("tab-item rounded-full border border-transparent px-3 py-1 text-xs", i === step && "active")}
            >
              {label}
            </button>
          ))}
        </nav>
      </header>

      <main className="page-enter mx-auto flex w-full max-w-4xl flex-1 flex-col gap-6" key={step}>
        {step === 0 && (
          <>
            <h1 className="text-4xl font-bold">Welcome to Lumora</h1>
            <p className="text-xl text-[var(--text-secondary)]">
              Your Second Brain for Every <span className="text-[var(--accent)]">Meeting, Lecture &amp; Conversation.</span>
            </p>
            <div className="grid grid-cols-3 gap-4">
              {[
                [Radio, "Live Speech Capture", "Record lectures and meetings from your browser or desktop."],
                [NotebookPen, "Instant Structured Notes", "Summaries, action items and notes as soon as you stop."],
                [Layers, "Flashcards & Study Decks", "Study what you heard with cards, quizzes and reviews."],
              ].map(([Icon, title, text]) => {
                const I = Icon as typeof Radio;
                return (
                  <div key={title as string} className="card flex flex-col gap-2 p-5">
                    <I className="size-5 text-[var(--accent)]" />
                    <h3 className="font-semibold">{title as string}</h3>
                    <p className="text-sm text-[var(--text-muted)]">{text as string}</p>
                  </div>
                );
              })}
            </div>
            <button className="btn btn-secondary self-start" onClick={() => setStep(1)}>
              Explore Interactive Features
            </button>
          </>
        )}
        {step === 1 && (
          <>
            <h1 className="text-3xl font-bold">Interactive Feature Suite</h1>
            <div className="grid grid-cols-2 gap-4">
              <div className="card flex flex-col gap-2 p-5">
                <h3 className="flex items-center gap-2 font-semibold">
                  <Mic className="size-4" /> Transcription
                </h3>
                <p className="font-mono text-xs text-[var(--text-muted)]">[00:12] Today we cover eigenvalues…</p>
                <p className="font-mono text-xs text-[var(--text-muted)]">[00:31] An eigenvector keeps its direction…</p>
              </div>
              <div className="card flex flex-col gap-2 p-5">
                <div className="flex gap-2">
                  {(["Summary", "Tasks"] as const).map((t) => (
                    <button
                      key={t}
                      className={cn("tab-item rounded-md border border-transparent px-2 py-0.5 text-xs", notesTab === t && "active")}
                      onClick={() => setNotesTab(t)}
                    >
                      {t}
                    </button>
                  ))}
                </div>
                <p className="text-sm text-[var(--text-secondary)]">
                  {notesTab === "Summary"
                    ? "Eigenvalues scale eigenvectors; the characteristic polynomial finds them."
                    : "☐ Solve problem set 4 · ☐ Review chapter 7"}
                </p>
              </div>
              <button className={cn("flashcard card p-5 text-left", flipped && "flipped")} onClick={() => setFlipped(!flipped)}>
                <div className="flex items-center gap-2 font-semibold">
                  <Brain className="size-4" /> Flash card
                </div>
                <p className="mt-2 text-sm text-[var(--text-secondary)]">
                  {flipped ? "A vector whose direction the map keeps." : "What is an eigenvector? (click to turn)"}
                </p>
              </button>
              <div className="card flex flex-col gap-2 p-5">
                <h3 className="flex items-center gap-2 font-semibold">
                  <Keyboard className="size-4" /> Keyboard shortcuts
                </h3>
                <p className="text-sm text-[var(--text-secondary)]">
                  <kbd className="badge bg-surface-raised">⌘ / Ctrl</kbd> + <kbd className="badge bg-surface-raised">K</kbd>{" "}
                  global search
                </p>
              </div>
            </div>
          </>
        )}
        {step === 2 && (
          <>
            <h1 className="text-3xl font-bold">You're All Set</h1>
            <p className="text-lg text-[var(--text-secondary)]">Ready to supercharge your meetings?</p>
            <div className="grid grid-cols-3 gap-4">
              {["Local storage ready", "AI features available", "Browser capture supported"].map((t) => (
                <div key={t} className="card flex items-center gap-2 p-4 text-sm">
                  <span className="status-dot connected" /> {t}
                </div>
              ))}
            </div>
            <MicCheck />
            <p className="flex items-center gap-2 text-xs text-[var(--text-muted)]">
              <ShieldCheck className="size-4" /> 100% Private · Zero data sharing · Local-first architecture
            </p>
          </>
        )}
      </main>

      <footer className="mx-auto mt-8 flex w-full max-w-4xl items-center gap-3">
        {step > 0 && (
          <button className="btn btn-ghost" onClick={() => setStep(step - 1)}>
            Back
          </button>
        )}
        <button className="btn btn-ghost ml-auto" onClick={finish}>
          Skip
        </button>
        <button className="btn btn-primary" onClick={() => (step < 2 ? setStep(step + 1) : finish())}>
          {step < 2 ? "Next" : "Proceed to Sign In"}
        </button>
      </footer>
    </div>
  );
}
