/** React access to the text catalogue: `TextProvider` puts one catalogue in
 * context; `useTexts` re-renders the component on every language change, so
 * all visible texts switch at once. */
import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { TextCatalogue, type Language, type TextValues } from './catalogue';

const TextContext = createContext<TextCatalogue | null>(null);

/** Provides the catalogue to everything below it. */
export function TextProvider({ catalogue, children }: { catalogue: TextCatalogue; children: ReactNode }) {
  return <TextContext.Provider value={catalogue}>{children}</TextContext.Provider>;
}

export interface Texts {
  t: (key: string, values?: TextValues) => string;
  language: Language;
  catalogue: TextCatalogue;
}

/** The lookup function and current language; use in every component that shows text. */
export function useTexts(): Texts {
  const catalogue = useContext(TextContext);
  if (!catalogue) throw new Error('useTexts outside TextProvider');
  const language = useSyncExternalStore(
    (l) => catalogue.subscribe(l),
    () => catalogue.language,
  );
  return { t: catalogue.t, language, catalogue };
}
