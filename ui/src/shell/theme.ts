/** Theme of this machine: "dark" (default) or "light", stored under
 * "task.theme" and applied as `data-theme` on the root element before the
 * first render. */
export type Theme = 'dark' | 'light';
export const THEME_KEY = 'task.theme';

export function normaliseTheme(value: unknown): Theme {
  return value === 'light' ? 'light' : 'dark';
}

export function storedTheme(storage: Pick<Storage, 'getItem'> | null = safeStorage()): Theme {
  try {
    return normaliseTheme(storage?.getItem(THEME_KEY));
  } catch {
    return 'dark';
  }
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.dataset.theme = theme;
}

export function storeTheme(theme: Theme, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(THEME_KEY, theme);
  } catch {
    // Storage may be unavailable; the theme still applies for this run.
  }
}

export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
