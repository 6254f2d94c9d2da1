// The shell's own operations the pages use (windows, opener, dialogs, paths). Which of them
// a window may use is the program's access list: `main` may use the granted ones, `copilot`
// only moving and hiding itself. Callers catch refusals; the title bar and the sign-in page fall back as their pages
// say.
import { invoke } from "./bridge/client";

export const windowOps = {
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  minimize: () => invoke<void>("plugin:window|minimize"),
  maximize: () => invoke<void>("plugin:window|maximize"),
  unmaximize: () => invoke<void>("plugin:window|unmaximize"),
  close: () => invoke<void>("plugin:window|close"),
  // Hides this window (granted to the co-pilot for its own window only).
  hide: () => invoke<void>("plugin:window|hide"),
  // Moves the undecorated window by its drag strip; a refusal is dropped.
  startDragging: () => invoke<void>("plugin:window|start_dragging").catch(() => {}),
};

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

export function shellOpen(path: string): Promise<void> {
  return invoke("plugin:shell|open", { path });
}

// Start at log-on: the program writes or removes its autostart entry.
export const autostart = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<void>("plugin:autostart|enable"),
  disable: () => invoke<void>("plugin:autostart|disable"),
};

// Opens an address with the opener; when that is refused, with the shell's open; when that
// fails too, in a new browser window (without opener or referrer).
export async function openExternal(url: string): Promise<void> {
  try {
    await openUrl(url);
    return;
  } catch (e) {
    console.error("Opening with the opener failed:", e);
  }
  try {
    await shellOpen(url);
    return;
  } catch (e) {
    console.error("Opening with the shell failed:", e);
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

// The chosen file, or null when the user cancelled.
export function pickFile(options: { title?: string; filters?: FileFilter[] }): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { ...options, directory: false, multiple: false });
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
