/** Hotkey recording and display. A recorded key press becomes an
 * accelerator text ("Ctrl+Shift+K") from the physical key code, so the
 * keyboard layout never changes what is stored; the display form translates
 * each part for the UI language ("Strg+Umschalt+K"). */
import type { Language } from '../../texts/catalogue';

/** Keys that only modify; a press of one of them alone records nothing. */
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS']);

const NAMED_CODES = new Set([
  'Space', 'Enter', 'Tab', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'Comma', 'Period', 'Slash', 'Minus', 'Equal',
]);
const ARROWS: Record<string, string> = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right' };

/** The accelerator's key part for a physical key code, or null for keys
 *  that cannot be part of a hotkey. */
export function keyPart(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1]!;
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1]!;
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  if (NAMED_CODES.has(code)) return code;
  return ARROWS[code] ?? null;
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** What a key press means to the recorder: "cancel" (Escape), "ignore"
 *  (a modifier alone or an unsupported key) or the accelerator to set. */
export function recordKey(e: KeyPress): { kind: 'cancel' } | { kind: 'ignore' } | { kind: 'set'; accelerator: string } {
  if (e.key === 'Escape' || e.code === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const key = keyPart(e.code);
  if (!key) return { kind: 'ignore' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push('Super');
  parts.push(key);
  return { kind: 'set', accelerator: parts.join('+') };
}

const GERMAN: Record<string, string> = {
  Ctrl: 'Strg', Shift: 'Umschalt', Space: 'Leertaste', Enter: 'Eingabe', Delete: 'Entf', Insert: 'Einfg',
  Home: 'Pos1', End: 'Ende', PageUp: 'Bild auf', PageDown: 'Bild ab', Up: 'Pfeil oben', Down: 'Pfeil unten',
  Left: 'Pfeil links', Right: 'Pfeil rechts', Super: 'Win',
};
const ENGLISH: Record<string, string> = { Super: 'Win' };

/** The accelerator as the user reads it in `language`; unknown parts stay. */
export function displayAccelerator(accelerator: string, language: Language): string {
  const names = language === 'de' ? GERMAN : ENGLISH;
  return accelerator
    .split('+')
    .map((part) => names[part] ?? part)
    .join('+');
}
