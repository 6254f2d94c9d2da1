import { useTranslation } from "react-i18next";

export function CopilotWindow() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col gap-2 bg-background p-4">
      <h1 className="text-lg font-bold">Ambient Co-Pilot</h1>
      <p className="text-sm text-[var(--text-muted)]">{t("live.ai_copilot")}</p>
    </div>
  );
}
