// The interface texts: one catalogue "common" per language. English, the start language, is
// part of the entry module; the others are loaded when chosen (module imports, so a deep
// route loads them as well as "/").
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import en from "../locales/en/common.json";

const catalogues: Record<string, () => Promise<{ default: Record<string, unknown> }>> = {
  es: () => import("../locales/es/common.json"),
  fr: () => import("../locales/fr/common.json"),
  hi: () => import("../locales/hi/common.json"),
  ja: () => import("../locales/ja/common.json"),
};

export async function initI18n(): Promise<void> {
  await i18n.use(initReactI18next).init({
    lng: "en",
    fallbackLng: "en",
    ns: ["common"],
    defaultNS: "common",
    resources: { en: { common: en } },
    partialBundledLanguages: true,
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
  });
}

async function loadLanguage(language: string): Promise<boolean> {
  if (i18n.hasResourceBundle(language, "common")) return true;
  const load = catalogues[language];
  if (!load) return false;
  const catalogue = await load();
  i18n.addResourceBundle(language, "common", catalogue.default, true, true);
  return true;
}

export async function changeLanguage(language: string): Promise<void> {
  try {
    if (await loadLanguage(language)) await i18n.changeLanguage(language);
  } catch (e) {
    console.error("Failed to load the interface texts:", e);
  }
}

export default i18n;
