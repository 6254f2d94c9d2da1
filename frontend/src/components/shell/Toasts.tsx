// Toasts: `useToast().showToast(title, type = "info", action?)` adds one; it disappears after
// 3 seconds or when closed.
import { AnimatePresence, motion } from "framer-motion";
import { CheckCircle2, Info, X, XCircle } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

export type ToastType = "success" | "error" | "info";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: string;
  title: string;
  type: ToastType;
  action?: ToastAction;
}

interface ToastApi {
  showToast: (title: string, type?: ToastType, action?: ToastAction) => void;
}

const ToastContext = createContext<ToastApi | null>(null);
export const kToastLifetimeMs = 3000;

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const last = useRef(0);
  // Removal timers still running; cleared when the provider goes, so none fires after it.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const running = timers.current;
    return () => {
      for (const timer of running) clearTimeout(timer);
      running.clear();
    };
  }, []);

  const remove = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), []);

  const showToast = useCallback(
    (title: string, type: ToastType = "info", action?: ToastAction) => {
      // The id is the creation time; two toasts in one millisecond still get their own.
      const now = Math.max(Date.now(), last.current + 1);
      last.current = now;
      const id = String(now);
      setToasts((list) => [...list, { id, title, type, action }]);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        remove(id);
      }, kToastLifetimeMs);
      timers.current.add(timer);
    },
    [remove],
  );

  return (
    <ToastContext.Provider value={{ showToast }}>
      {children}
      <div className="pointer-events-none fixed right-4 bottom-4 z-[100] flex flex-col gap-2" aria-live="polite">
        <AnimatePresence>
          {toasts.map((t) => (
            <motion.div
              key={t.id}
              role="status"
              data-toast-type={t.type}
              initial={{ opacity: 0, y: 12, scale: 0.95 }}
              animate={{ opacity: 1, y: 0, scale: 1 }}
              exit={{ opacity: 0, y: 12, scale: 0.95 }}
              transition={{ duration: 0.2 }}
              className="pointer-events-auto flex min-w-64 max-w-96 items-center gap-3 rounded-xl border border-border bg-surface px-4 py-3 text-sm shadow-lg"
            >
              {t.type === "success" ? (
                <CheckCircle2 className="size-4 shrink-0 text-success" />
              ) : t.type === "error" ? (
                <XCircle className="size-4 shrink-0 text-destructive" />
              ) : (
                <Info className="size-4 shrink-0 text-info" />
              )}
              <span className="flex-1 text-foreground">{t.title}</span>
              {t.action && (
                <button className="text-xs font-semibold text-accent" onClick={t.action.onClick}>
                  {t.action.label}
                </button>
              )}
              <button aria-label="Close" className="text-muted-foreground hover:text-foreground" onClick={() => remove(t.id)}>
                <X className="size-3.5" />
              </button>
            </motion.div>
          ))}
        </AnimatePresence>
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const ctx = useContext(ToastContext);
  if (!ctx) throw new Error("useToast must be used within ToastProvider");
  return ctx;
}
