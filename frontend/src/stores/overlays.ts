// Whether the layout's global overlays are open: the universal search palette and the
// feedback dialog. The widgets themselves are mounted by the layout when present.
import { create } from "zustand";

interface OverlayState {
  isOpen: boolean;
  open: () => void;
  close: () => void;
}

const overlay = () =>
  create<OverlayState>((set) => ({ isOpen: false, open: () => set({ isOpen: true }), close: () => set({ isOpen: false }) }));

export const useSearchPaletteStore = overlay();
export const useFeedbackStore = overlay();
