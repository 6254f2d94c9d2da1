// The shell's own operations the pages use (windows, opener, dialogs, paths). Which of them
// a window may use is the program's access list: `main` may use the granted ones, `copilot`
// none. Callers catch refusals; the title bar and the sign-in page fall back as their pages
// say.
import { invoke } from "./bridge/client";

export const windowOps = {
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  minimize: () => invoke<void>("plugin:window|minimize"),
  maximize: () => invoke<void>("plugin:window|maximize"),
  unmaximize: () => invoke<void>("plugin:window|unmaximize"),
  close: () => invoke<void>("plugin:window|close"),
  // Not granted by the access list: moving the undecorated window by its drag strip is
  // refused, and the refusal is dropped.
  startDragging: () => invoke<void>("plugin:window|start_dragging").catch(() => {}),
};

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

export function shellOpen(path: string): Promise<void> {
  return invoke("plugin:shell|open", { path });
}

export interface DirectoryDialogOptions {
  title?: string;
  defaultPath?: string;
}

// The chosen folder, or null when the user cancelled.
export function pickDirectory(options: DirectoryDialogOptions): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { ...options, directory: true, multiple: false });
}

// The user's documents folder.
export function documentDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: 6 });
}

// Drag strips start a window move on a press of the primary button.
export function dragOnPress(event: { button: number; detail?: number }) {
  if (event.button === 0) void windowOps.startDragging();
}
