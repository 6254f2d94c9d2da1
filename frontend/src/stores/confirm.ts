// The confirmation dialog: `showConfirm` opens it and answers true (Confirm) or false
// (Cancel, or a click on the backdrop).
import { create } from "zustand";

interface ConfirmState {
  isOpen: boolean;
  message: string;
  title: string;
  resolve: ((answer: boolean) => void) | null;
  showConfirm: (message: string, title?: string) => Promise<boolean>;
  answer: (value: boolean) => void;
}

export const useConfirmStore = create<ConfirmState>((set, get) => ({
  isOpen: false,
  message: "",
  title: "Confirm Action",
  resolve: null,
  showConfirm: (message, title = "Confirm Action") =>
    new Promise<boolean>((resolve) => {
      get().resolve?.(false); // a dialog that was still open counts as cancelled
      set({ isOpen: true, message, title, resolve });
    }),
  answer: (value) => {
    const resolve = get().resolve;
    set({ isOpen: false, resolve: null });
    resolve?.(value);
  },
}));

export const showConfirm = (message: string, title?: string) => useConfirmStore.getState().showConfirm(message, title);
