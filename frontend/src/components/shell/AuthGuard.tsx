// Sends a visitor where the sign-in flow says: onboarding first, then sign-in, then the
// storage folder; evaluated on every render.
import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router-dom";
import { isFlagSet, setItem, storageKeys } from "../../lib/storage";
import { useAuthStore } from "../../stores/auth";
import { LoadingScreen } from "./LoadingScreen";

export function AuthGuard({ children }: { children: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  const isLoading = useAuthStore((s) => s.isLoading);
  const location = useLocation();
  const path = location.pathname;

  if (isLoading) return <LoadingScreen />;
  if (user && !isFlagSet(storageKeys.hasSeenOnboarding)) setItem(storageKeys.hasSeenOnboarding, "true");
  if (!user && !isFlagSet(storageKeys.hasSeenOnboarding) && path !== "/onboarding" && path !== "/login")
    return <Navigate to="/onboarding" replace />;
  if (!user && path !== "/onboarding") return <Navigate to="/login" replace state={{ from: location }} />;
  // Until the storage folder has been confirmed once: a program closed between sign-in and
  // the folder's confirmation (at the profile step, say) asks for it on the next start too.
  const storagePending = isFlagSet(storageKeys.needsStorageSetup) || !isFlagSet(storageKeys.hasSetupStoragePath);
  if (user && storagePending && path !== "/setup-storage") return <Navigate to="/setup-storage" replace />;
  return <>{children}</>;
}
