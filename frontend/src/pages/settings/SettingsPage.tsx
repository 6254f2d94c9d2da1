// The settings page: one of seven tabs, chosen by the address's `tab` (profile when absent).
// The shell's sidebar lists the tabs; the integrations tab takes the window's full width.
import { motion } from "framer-motion";
import { useEffect, type ComponentType } from "react";
import { useSearchParams } from "react-router-dom";
import { IntegrationsHub } from "../../integrations/IntegrationsHub";
import { cn } from "../../lib/cn";
import { useSettingsStore } from "../../stores/settings";
import { AiTab } from "./AiTab";
import { FeedbackTab } from "./FeedbackTab";
import { GeneralTab } from "./GeneralTab";
import { PetsTab } from "./PetsTab";
import { ProfileTab } from "./ProfileTab";
import { StorageTab } from "./StorageTab";

const kTabs: Record<string, ComponentType> = {
  profile: ProfileTab,
  general: GeneralTab,
  ai: AiTab,
  pets: PetsTab,
  integrations: IntegrationsHub,
  storage: StorageTab,
  feedback: FeedbackTab,
};

export function SettingsPage() {
  const [query] = useSearchParams();
  const tab = query.get("tab") || "profile";
  const Tab = Object.hasOwn(kTabs, tab) ? kTabs[tab] : null;

  useEffect(() => {
    void useSettingsStore.getState().fetchSettings();
  }, []);

  return (
    <div
      className={cn("mx-auto w-full p-8", tab === "integrations" ? "max-w-none" : "max-w-3xl")}
      data-testid="settings-content"
      data-tab={tab}
    >
      {Tab && (
        <motion.div
          key={tab}
          initial={{ opacity: 0, y: 10 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.18, ease: "easeOut" }}
        >
          <Tab />
        </motion.div>
      )}
    </div>
  );
}
