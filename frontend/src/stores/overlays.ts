// Whether the layout's universal search palette is open. The widget itself is mounted by the
// layout when present. (The feedback dialog's flag lives in the feedback store.)
import { create } from "zustand";

interface OverlayState {
  isOpen: boolean;
  open: () => void;
  close: () => void;
}

const overlay = () =>
  create<OverlayState>((set) => ({ isOpen: false, open: () => set({ isOpen: true }), close: () => set({ isOpen: false }) }));

export const useSearchPaletteStore = overlay();
