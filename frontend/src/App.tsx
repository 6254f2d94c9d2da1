// The component tree: error screen → theme → toasts → (confirmation dialog, router). Inside
// the router: the title bar, the `navigate_route` listener and the routes, each page loaded
// from its own chunk when first shown.
import { AnimatePresence, motion } from "framer-motion";
import { createElement, lazy, Suspense, useEffect, useState, type ComponentType } from "react";
import { BrowserRouter, Navigate, Route, Routes, useLocation } from "react-router-dom";
import { AppLayout } from "./components/shell/AppLayout";
import { AuthGuard } from "./components/shell/AuthGuard";
import { ConfirmDialog } from "./components/shell/ConfirmDialog";
import { ConnectionNotice } from "./components/shell/ConnectionNotice";
import { ErrorBoundary } from "./components/shell/ErrorBoundary";
import { LectureRedirect } from "./components/shell/LectureRedirect";
import { LoadingScreen } from "./components/shell/LoadingScreen";
import { RouteNavigator } from "./components/shell/RouteNavigator";
import { ThemeProvider } from "./components/shell/ThemeProvider";
import { TitleBar } from "./components/shell/TitleBar";
import { ToastProvider } from "./components/shell/Toasts";
import { earlyPage } from "./lib/earlyPages";
import { changeLanguage } from "./lib/i18n";
import { useSettingsStore } from "./stores/settings";

// A page module's named export, loaded lazily. A page whose module the entry module already
// loaded (../lib/earlyPages) renders at once instead of suspending behind the loading screen.
function page<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  const Lazy = lazy(() => load().then((m) => ({ default: m[name] })));
  // Chosen once per mount: switching between the two later would remount the page.
  return function Page() {
    const [loaded] = useState(() => earlyPage<ComponentType>(name));
    return loaded ? createElement(loaded) : createElement(Lazy);
  };
}

const DashboardPage = page(() => import("./pages/DashboardPage"), "DashboardPage");
const LibraryPage = page(() => import("./pages/library/LibraryPage"), "LibraryPage");
const NotesWorkspacePage = page(() => import("./pages/NotesWorkspacePage"), "NotesWorkspacePage");
const AiWorkspacePage = page(() => import("./pages/AiWorkspacePage"), "AiWorkspacePage");
const TasksPage = page(() => import("./pages/TasksPage"), "TasksPage");
const SettingsPage = page(() => import("./pages/settings/SettingsPage"), "SettingsPage");
const TrashPage = page(() => import("./pages/TrashPage"), "TrashPage");
const LoginPage = page(() => import("./pages/LoginPage"), "LoginPage");
const OnboardingPage = page(() => import("./pages/OnboardingPage"), "OnboardingPage");
const SetupStoragePage = page(() => import("./pages/SetupStoragePage"), "SetupStoragePage");
const TermsPage = page(() => import("./pages/TermsPage"), "TermsPage");
const NotFoundPage = page(() => import("./pages/NotFoundPage"), "NotFoundPage");
const CopilotWindow = page(() => import("./pages/CopilotWindow"), "CopilotWindow");

// Pages of one area share a key, so the layout stays while its pages change.
function areaOf(pathname: string): string {
  for (const area of ["/login", "/onboarding", "/setup-storage", "/copilot"]) if (pathname.startsWith(area)) return area;
  return "/";
}

function AnimatedRoutes() {
  const location = useLocation();
  return (
    <AnimatePresence mode="wait">
      <motion.div
        key={areaOf(location.pathname)}
        className="h-full w-full"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={{ duration: 0.15 }}
      >
        <Suspense fallback={<LoadingScreen />}>
          <Routes location={location}>
            <Route path="/onboarding" element={<OnboardingPage />} />
            <Route path="/login" element={<LoginPage />} />
            <Route path="/setup-storage" element={<AuthGuard><SetupStoragePage /></AuthGuard>} />
            <Route path="/copilot" element={<CopilotWindow />} />
            <Route path="/" element={<AuthGuard><AppLayout /></AuthGuard>}>
              <Route index element={<DashboardPage />} />
              <Route path="lectures" element={<LibraryPage />} />
              <Route path="lectures/:id" element={<LectureRedirect />} />
              <Route path="ai" element={<AiWorkspacePage />} />
              <Route path="notes" element={<NotesWorkspacePage />} />
              <Route path="tasks" element={<TasksPage />} />
              <Route path="integrations" element={<Navigate to="/settings?tab=integrations" replace />} />
              <Route path="trash" element={<TrashPage />} />
              <Route path="settings" element={<SettingsPage />} />
              <Route path="terms" element={<TermsPage />} />
              <Route path="*" element={<NotFoundPage />} />
            </Route>
          </Routes>
        </Suspense>
      </motion.div>
    </AnimatePresence>
  );
}

export function App() {
  const language = useSettingsStore((s) => s.settings.language);

  useEffect(() => {
    // The sign-in is followed from before the first drawing (./start.tsx).
    // Once at start in every window, so the saved theme and language apply.
    void useSettingsStore.getState().fetchSettings();
  }, []);

  useEffect(() => {
    void changeLanguage(language);
  }, [language]);

  return (
    <ErrorBoundary>
      <ThemeProvider>
        <ToastProvider>
          <ConfirmDialog />
          <ConnectionNotice />
          <BrowserRouter>
            <TitleBar />
            <RouteNavigator />
            <AnimatedRoutes />
          </BrowserRouter>
        </ToastProvider>
      </ThemeProvider>
    </ErrorBoundary>
  );
}
