import { useTranslation } from "react-i18next";
import { PageFrame } from "./PageFrame";

export function DashboardPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("dashboard.title")} subtitle={t("dashboard.subtitle")} />;
}
