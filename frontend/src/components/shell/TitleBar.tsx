// The undecorated main window's own title bar: a drag strip and the buttons Minimize,
// Maximize (Restore while maximized) and Close. Each button tries the shell's window
// operation first and the program's window command as its fallback; Close tries the
// program's command (hide to the tray) first.
import { Copy, Minus, Square, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useLocation } from "react-router-dom";
import { api } from "../../lib/api";
import { dragOnPress, windowOps } from "../../lib/shell";

export function TitleBar() {
  const { pathname } = useLocation();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (pathname.startsWith("/copilot")) return;
    const read = () =>
      windowOps
        .isMaximized()
        .then((m) => setMaximized(Boolean(m)))
        .catch(() => {});
    void read();
    window.addEventListener("resize", read);
    return () => window.removeEventListener("resize", read);
  }, [pathname]);

  if (pathname.startsWith("/copilot")) return null;

  const minimize = async () => {
    try {
      await windowOps.minimize();
    } catch {
      try {
        await api.minimize();
      } catch (e) {
        console.error("Minimize fallback error:", e);
      }
    }
  };

  const toggleMaximize = async () => {
    try {
      if (maximized) await windowOps.unmaximize();
      else await windowOps.maximize();
      setMaximized(!maximized);
    } catch {
      try {
        await api.maximize();
        setMaximized(!maximized);
      } catch (e) {
        console.error("Maximize fallback error:", e);
      }
    }
  };

  const close = async () => {
    try {
      await api.close();
    } catch {
      try {
        await windowOps.close();
      } catch (e) {
        console.error("Close fallback error:", e);
      }
    }
  };

  const button = "flex h-8 w-11 items-center justify-center text-[var(--text-secondary)] hover:bg-surface-hover";
  return (
    <div className="fixed top-0 right-0 left-0 z-[80] flex h-8 select-none" data-testid="title-bar">
      <div className="h-full flex-1" onMouseDown={dragOnPress} data-testid="title-drag" />
      <button className={button} title="Minimize" aria-label="Minimize" onClick={minimize}>
        <Minus className="size-3.5" />
      </button>
      <button
        className={button}
        title={maximized ? "Restore" : "Maximize"}
        aria-label={maximized ? "Restore" : "Maximize"}
        onClick={toggleMaximize}
      >
        {maximized ? <Copy className="size-3" /> : <Square className="size-3" />}
      </button>
      <button className={`${button} hover:bg-destructive hover:text-white`} title="Close" aria-label="Close" onClick={close}>
        <X className="size-3.5" />
      </button>
    </div>
  );
}
