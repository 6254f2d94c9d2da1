// A modal dialog: a backdrop that closes it when clicked beside the card, the card itself
// (role "dialog", named by its label) and the keyboard rules of a modal:
// - on opening, focus moves into the card (its element marked `data-autofocus`, else its first
//   field or button, else the card itself);
// - Tab and Shift+Tab cycle through the card's controls and never leave it;
// - Escape closes the topmost dialog only (unless `closeOnEscape` is false), and goes no further (a page's own Escape handler,
//   such as the library's "end the selection", does not see it);
// - on closing, focus returns to the element that had it when the dialog opened.
// A menu open inside the dialog handles its own Escape first.
import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "../../lib/cn";

const openDialogs: object[] = [];

const kFocusable = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable=true]",
].join(",");

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(kFocusable)].filter(
    (el) => !el.closest("[inert]") && el.getClientRects().length > 0,
  );
}

// The focus rules above for `card` while `open`; `onEscape` runs for Escape on the topmost.
export function useModalFocus(card: React.RefObject<HTMLElement | null>, open: boolean, onEscape: () => void) {
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    if (!open) return;
    const me = {};
    openDialogs.push(me);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const element = card.current;
    if (element && !element.contains(document.activeElement)) {
      const first = element.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(element)[0] ?? element;
      first.focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (openDialogs.at(-1) !== me) return;
      const root = card.current;
      if (e.key === "Escape") {
        // A menu (or another layer) inside the card closes itself first.
        if (e.target instanceof Element && e.target.closest("[role=menu],[role=listbox]")) return;
        e.stopImmediatePropagation();
        e.preventDefault();
        escape.current();
      } else if (e.key === "Tab" && root) {
        const items = focusables(root);
        if (items.length === 0) {
          e.preventDefault();
          root.focus();
          return;
        }
        const first = items[0];
        const last = items[items.length - 1];
        const active = document.activeElement;
        if (!root.contains(active)) {
          e.preventDefault();
          (e.shiftKey ? last : first).focus();
        } else if (e.shiftKey && (active === first || active === root)) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && active === last) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    // Capture on the window: this runs before any handler of the page.
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      openDialogs.splice(openDialogs.indexOf(me), 1);
      // Back to the opener, unless the closing action moved focus somewhere on purpose.
      const now = document.activeElement;
      if (opener?.isConnected && (!now || now === document.body || element?.contains(now) || !now.isConnected))
        opener.focus();
    };
  }, [open, card]);
}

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
  // Classes of the backdrop: a dialog opened over another one sits on a higher layer.
  overlayClassName?: string;
  closeOnEscape?: boolean;
  children: ReactNode;
}) {
  const card = useRef<HTMLDivElement | null>(null);
  useModalFocus(card, open, closeOnEscape ? onClose : () => {});

  if (!open) return null;
  return (
    <div
      className={cn("fixed inset-0 z-[80] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm", overlayClassName)}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className={cn("card flex max-h-[90vh] w-full max-w-lg flex-col overflow-hidden shadow-lg outline-none", className)}
      >
        {children}
      </div>
    </div>
  );
}
