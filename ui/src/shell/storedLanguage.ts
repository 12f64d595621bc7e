/** The panel's language, remembered on this machine under "task.language".
 *
 * The panel decides the language (profile, settings) and tells the dock
 * through "app:locale". An event only reaches a page that already listens,
 * so the panel also stores the language: both windows start with it, and a
 * dock page that subscribes late reads it (or gets the storage event that
 * the panel's write raises in the other window). */
import { LANGUAGES, type Language } from '../texts/catalogue';
import { safeStorage } from './theme';

export const LANGUAGE_KEY = 'task.language';

/** The stored language, or null when none (or an unknown one) is stored. */
export function storedLanguage(storage: Pick<Storage, 'getItem'> | null = safeStorage()): Language | null {
  try {
    const value = storage?.getItem(LANGUAGE_KEY);
    return (LANGUAGES as readonly string[]).includes(value ?? '') ? (value as Language) : null;
  } catch {
    return null;
  }
}

export function storeLanguage(language: Language, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(LANGUAGE_KEY, language);
  } catch {
    // Storage may be unavailable; the event still carries the language.
  }
}
