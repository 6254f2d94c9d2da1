// A modal dialog: a backdrop that closes it when clicked beside the card, the card itself
// (role "dialog", named by its title) and Escape to close.
import { useEffect, type ReactNode } from "react";
import { cn } from "../../lib/cn";

export function Dialog({
  open,
  onClose,
  label,
  className,
  overlayClassName,
  children,
}: {
  open: boolean;
  onClose: () => void;
  label: string;
  className?: string;
  // A dialog opened over another one sits on a higher layer.
  overlayClassName?: string;
  children: ReactNode;
}) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose]);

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
