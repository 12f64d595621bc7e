import { useTexts } from '../../texts/TextProvider';
import type { Language } from '../../texts/catalogue';

/** Stand-in for the settings screen until it is built: only the language
 * choice, which the shell needs to show that every text follows it. */
export function SettingsPlaceholder({ onLanguage }: { onLanguage: (language: Language) => void }) {
  const { t, language } = useTexts();
  return (
    <section aria-label={t('settings.language.title')}>
      <h2>{t('settings.language.title')}</h2>
      <div role="radiogroup" aria-label={t('settings.language.language')}>
        {(['de', 'en'] as const).map((l) => (
          <label key={l} style={{ marginRight: 12 }}>
            <input type="radio" name="language" checked={language === l} onChange={() => onLanguage(l)} /> {t(`settings.languages.${l}`)}
          </label>
        ))}
      </div>
    </section>
  );
}
