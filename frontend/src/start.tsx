// The page itself, loaded by the entry module (./main.tsx) once it has started the road to
// the program. It is drawn once the first screen's page module is there.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { RootErrorBoundary } from "./components/shell/ErrorBoundary";
import { startDiagnostics } from "./lib/diagnostics";
import { earlyPagesSettled } from "./lib/earlyPages";
import { initI18n } from "./lib/i18n";

void initI18n();
void startDiagnostics().catch(() => {});

void earlyPagesSettled().then(() =>
  createRoot(document.getElementById("root") as HTMLElement).render(
    <StrictMode>
      <RootErrorBoundary>
        <App />
      </RootErrorBoundary>
    </StrictMode>,
  ),
);
