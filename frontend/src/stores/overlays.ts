// The layout's overlays: the universal search palette's store lives in ./searchPalette (the
// feedback dialog's flag lives in the feedback store).
export { useSearchPaletteStore } from "./searchPalette";
