// The page itself, loaded by the entry module (./main.tsx) once it has started the road to
// the program. It is drawn once the first screen's page module and, awaited briefly, its
// first answers are there.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { RootErrorBoundary } from "./components/shell/ErrorBoundary";
import { startDiagnostics } from "./lib/diagnostics";
import { firstDrawingReady } from "./lib/earlyPages";
import { initI18n } from "./lib/i18n";
import { libraryFirstList } from "./pages/library/firstList";
import { useAuthStore } from "./stores/auth";
import { useLectureStore } from "./stores/lectures";

void initI18n();

// The router marks the window's history entry with its index when it first draws, unless the
// entry has one. That write is a same-document navigation the page waits on until the browser
// has taken it, which can be many milliseconds while the browser is busy loading the page;
// made now, with the index the router would write, it is not inside the first drawing.
if (window.history.state?.idx == null) window.history.replaceState({ ...window.history.state, idx: 0 }, "");

void firstDrawingReady().then(() => {
  // The saved sign-in is in place for the first drawing, so the guard draws the page rather
  // than its loading screen first.
  useAuthStore.getState().initialize();
  // The library's cards are drawn with the page when its first list is already here.
  const firstList = libraryFirstList(window.location.pathname, window.location.search);
  if (firstList) useLectureStore.getState().showEarlyList(firstList.filterJson);
  const root = createRoot(document.getElementById("root") as HTMLElement);
  // Drawn now, in this task: left to React's scheduler, the drawing waits for a task of its
  // own, which the browser may hold back until after its next frame.
  flushSync(() =>
    root.render(
      <StrictMode>
        <RootErrorBoundary>
          <App />
        </RootErrorBoundary>
      </StrictMode>,
    ),
  );
  // The self-check (its history writes and questions to the program) starts once the first
  // screen is drawn.
  void startDiagnostics().catch(() => {});
});
