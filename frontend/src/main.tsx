// The entry module. The bridge token leaves the address before anything else reads it.
import { takeTokenFromAddress } from "./lib/bridge/token";
takeTokenFromAddress();

import "@fontsource-variable/inter";
import "@fontsource-variable/plus-jakarta-sans";
import "@fontsource-variable/fraunces";
import "@fontsource-variable/fraunces/wght-italic.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/600.css";
import "katex/dist/katex.min.css";
import "./styles/index.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { RootErrorBoundary } from "./components/shell/ErrorBoundary";
import { startDiagnostics } from "./lib/diagnostics";
import { initI18n } from "./lib/i18n";

void initI18n();
void startDiagnostics().catch(() => {});

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <RootErrorBoundary>
      <App />
    </RootErrorBoundary>
  </StrictMode>,
);
