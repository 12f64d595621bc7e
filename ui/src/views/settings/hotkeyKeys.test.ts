import { describe, expect, it } from 'vitest';
import { displayAccelerator, recordKey, type KeyPress } from './hotkeyKeys';

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
});

describe('recording a key press', () => {
  it.each<[string, KeyPress, ReturnType<typeof recordKey>]>([
    ['Ctrl+Shift+K', press('KeyK', 'K', { ctrlKey: true, shiftKey: true }), { kind: 'set', accelerator: 'Ctrl+Shift+K' }],
    // The physical key counts, not the layout's character (German Z/Y swap).
    ['German layout Y key', press('KeyZ', 'y', { ctrlKey: true }), { kind: 'set', accelerator: 'Ctrl+Z' }],
    ['digit with Shift', press('Digit7', '/', { altKey: true, shiftKey: true }), { kind: 'set', accelerator: 'Alt+Shift+7' }],
    ['modifier order Ctrl, Alt, Shift, Super', press('Space', ' ', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }),
      { kind: 'set', accelerator: 'Ctrl+Alt+Shift+Super+Space' }],
    ['F24', press('F24', 'F24'), { kind: 'set', accelerator: 'F24' }],
    ['F25 is not a key', press('F25', 'F25', { ctrlKey: true }), { kind: 'ignore' }],
    ['arrow', press('ArrowLeft', 'ArrowLeft', { ctrlKey: true }), { kind: 'set', accelerator: 'Ctrl+Left' }],
    ['named keys keep their names', press('PageDown', 'PageDown', { altKey: true }), { kind: 'set', accelerator: 'Alt+PageDown' }],
    ['punctuation by code', press('Comma', ',', { ctrlKey: true }), { kind: 'set', accelerator: 'Ctrl+Comma' }],
    ['Alt alone', press('AltLeft', 'Alt', { altKey: true }), { kind: 'ignore' }],
    ['AltGraph alone', press('AltRight', 'AltGraph', { ctrlKey: true, altKey: true }), { kind: 'ignore' }],
    ['Control alone', press('ControlLeft', 'Control', { ctrlKey: true }), { kind: 'ignore' }],
    ['unsupported key', press('NumpadAdd', '+', { ctrlKey: true }), { kind: 'ignore' }],
    ['Escape cancels', press('Escape', 'Escape', { ctrlKey: true }), { kind: 'cancel' }],
  ])('%s', (_, e, expected) => {
    expect(recordKey(e)).toEqual(expected);
  });
});

describe('display form', () => {
  it.each([
    ['Ctrl+Shift+K', 'Strg+Umschalt+K', 'Ctrl+Shift+K'],
    ['Ctrl+Alt+Space', 'Strg+Alt+Leertaste', 'Ctrl+Alt+Space'],
    ['Super+Enter', 'Win+Eingabe', 'Win+Enter'],
    ['Ctrl+Delete', 'Strg+Entf', 'Ctrl+Delete'],
    ['Alt+Insert', 'Alt+Einfg', 'Alt+Insert'],
    ['Ctrl+Home', 'Strg+Pos1', 'Ctrl+Home'],
    ['Ctrl+End', 'Strg+Ende', 'Ctrl+End'],
    ['Alt+PageUp', 'Alt+Bild auf', 'Alt+PageUp'],
    ['Alt+PageDown', 'Alt+Bild ab', 'Alt+PageDown'],
    ['Ctrl+Up', 'Strg+Pfeil oben', 'Ctrl+Up'],
    ['Ctrl+Down', 'Strg+Pfeil unten', 'Ctrl+Down'],
    ['Ctrl+Left', 'Strg+Pfeil links', 'Ctrl+Left'],
    ['Ctrl+Right', 'Strg+Pfeil rechts', 'Ctrl+Right'],
    ['Ctrl+Tab', 'Strg+Tab', 'Ctrl+Tab'],
    ['F5', 'F5', 'F5'],
  ])('%s reads %s in German and %s in English', (accelerator, de, en) => {
    expect(displayAccelerator(accelerator, 'de')).toBe(de);
    expect(displayAccelerator(accelerator, 'en')).toBe(en);
  });
});
