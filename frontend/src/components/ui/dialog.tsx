// A modal dialog: a backdrop that closes it when clicked beside the card, the card itself
// (role "dialog", named by its label) and Escape to close (unless `closeOnEscape` is false).
// With dialogs opened over one another, Escape closes only the topmost.
import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../../lib/cn";

const openDialogs: object[] = [];

export function Dialog({
  open,
  onClose,
  label,
  className,
  overlayClassName,
  closeOnEscape = true,
  children,
}: {
  open: boolean;
  onClose: () => void;
  label: string;
  className?: string;
  // A dialog opened over another one sits on a higher layer.
  overlayClassName?: string;
  closeOnEscape?: boolean;
  children: ReactNode;
}) {
  const close = useRef(onClose);
  close.current = onClose;
  const escapes = useRef(closeOnEscape);
  escapes.current = closeOnEscape;

  useEffect(() => {
    if (!open) return;
    const me = {};
    openDialogs.push(me);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && openDialogs.at(-1) === me && escapes.current) close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      openDialogs.splice(openDialogs.indexOf(me), 1);
    };
  }, [open]);

  if (!open) return null;
  return (
    <div
      className={cn("fixed inset-0 z-[80] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm", overlayClassName)}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={cn("card flex max-h-[90vh] w-full max-w-lg flex-col overflow-hidden shadow-lg", className)}
      >
        {children}
      </div>
    </div>
  );
}
