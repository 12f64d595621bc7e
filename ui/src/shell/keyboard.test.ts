// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { panelKeyAction } from './keyboard';

const key = (k: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean }> = {}, target: EventTarget | null = document.body) => ({
  key: k, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, target, ...mods,
});
const ctx = { commandOpen: false, view: 'tasks', settingsOpen: false, commandAllowed: true };

function el(html: string): Element {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div.firstElementChild!;
}

describe('panel keys', () => {
  it.each([
    ['Escape hides the panel', key('Escape'), ctx, 'hide'],
    ['Escape with the command bar open does not', key('Escape'), { ...ctx, commandOpen: true }, null],
    ['Ctrl+K opens the command bar', key('k', { ctrlKey: true }), ctx, 'openCommand'],
    ['Ctrl+K when open changes nothing', key('k', { ctrlKey: true }), { ...ctx, commandOpen: true }, null],
    ['Ctrl+K where the bar is not allowed does nothing', key('k', { ctrlKey: true }), { ...ctx, commandAllowed: false }, null],
    ['Ctrl+Alt+K is not Ctrl+K', key('k', { ctrlKey: true, altKey: true }), ctx, null],
    ['Ctrl+Shift+K is not Ctrl+K', key('K', { ctrlKey: true, shiftKey: true }), ctx, null],
    ['Ctrl+Z on a task row undoes', key('z', { ctrlKey: true }, el('<div role="listitem" tabindex="0"></div>')), ctx, 'undo'],
    ['Ctrl+Z in the calendar undoes', key('z', { ctrlKey: true }), { ...ctx, view: 'calendar' }, 'undo'],
    ['Ctrl+Z in home does not', key('z', { ctrlKey: true }), { ...ctx, view: 'home' }, null],
    ['Ctrl+Shift+Z does not', key('Z', { ctrlKey: true, shiftKey: true }), ctx, null],
    ['Ctrl+Z in the composer input does not', key('z', { ctrlKey: true }, el('<input type="text">')), ctx, null],
    ['Ctrl+Z in a textarea does not', key('z', { ctrlKey: true }, el('<textarea></textarea>')), ctx, null],
    ['Ctrl+Z on a select box does not', key('z', { ctrlKey: true }, el('<button role="combobox"></button>')), ctx, null],
    ['Ctrl+Z in an editable element does not', key('z', { ctrlKey: true }, el('<div contenteditable="true"></div>')), ctx, null],
    ['Ctrl+Z on a checkbox undoes', key('z', { ctrlKey: true }, el('<input type="checkbox">')), ctx, 'undo'],
  ])('%s', (_, e, c, expected) => {
    expect(panelKeyAction(e, c)).toBe(expected);
  });
});
