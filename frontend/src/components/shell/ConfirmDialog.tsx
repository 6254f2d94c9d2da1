import { AlertTriangle } from "lucide-react";
import { useRef } from "react";
import { useConfirmStore } from "../../stores/confirm";
import { useModalFocus } from "../ui/dialog";

// Focus starts on "Cancel": Enter on an opened confirmation never destroys anything.
export function ConfirmDialog() {
  const { isOpen, title, message, answer } = useConfirmStore();
  const card = useRef<HTMLDivElement | null>(null);
  useModalFocus(card, isOpen, () => answer(false));
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-[90] flex items-center justify-center">
      <div data-testid="confirm-backdrop" className="absolute inset-0 bg-black/60" onClick={() => answer(false)} />
      <div ref={card} role="dialog" aria-modal="true" aria-label={title} tabIndex={-1} className="card relative z-10 w-96 p-6 shadow-lg outline-none">
        <div className="mb-3 flex items-center gap-3">
          <AlertTriangle className="size-5 text-warning" aria-hidden="true" />
          <h2 className="text-lg font-semibold">{title}</h2>
        </div>
        <p className="mb-6 text-sm text-[var(--text-secondary)]">{message}</p>
        <div className="flex justify-end gap-2">
          <button className="btn btn-ghost" data-autofocus onClick={() => answer(false)}>
            Cancel
          </button>
          <button className="btn btn-primary" onClick={() => answer(true)}>
            Confirm
          </button>
        </div>
      </div>
    </div>
  );
}
