import { describe, expect, it } from 'vitest';
import { continueList, tickAtCaret, tickLineAt, toggleBold, toggleLines, type EditState } from './editing';

/** Writes a state as text with "«" and "»" around the selection, or "|" at a caret. */
function show(s: EditState): string {
  if (s.start === s.end) return `${s.text.slice(0, s.start)}|${s.text.slice(s.start)}`;
  return `${s.text.slice(0, s.start)}«${s.text.slice(s.start, s.end)}»${s.text.slice(s.end)}`;
}
/** Reads the notation of `show`. */
function read(marked: string): EditState {
  const caret = marked.indexOf('|');
  if (caret >= 0) return { text: marked.replace('|', ''), start: caret, end: caret };
  const start = marked.indexOf('«');
  const end = marked.indexOf('»') - 1;
  return { text: marked.replace('«', '').replace('»', ''), start, end };
}

describe('bold over a selection', () => {
  it.each([
    ['a «word» b', 'a **«word»** b'],
    ['a «**word**» b', 'a «word» b'],
    ['a **«word»** b', 'a «word» b'],
    ['a «****» b', 'a | b'],
    ['a «**» b', 'a **«**»** b'],
    ['x|y', 'x**|**y'],
  ])('%j → %j', (before, after) => {
    expect(show(toggleBold(read(before)))).toBe(after);
  });
});

describe('bullets and checkboxes on the selected lines', () => {
  it.each([
    // Three lines of which one has a box: all three get one; again removes all.
    ['check', '«a\n☐ b\nc»', '«☐ a\n☐ b\n☐ c»'],
    ['check', '«☐ a\n☐ b\n☐ c»', '«a\nb\nc»'],
    // A ticked line keeps its tick; another box spelling is rewritten.
    ['check', '«[x] a\nb»', '«☑ a\n☐ b»'],
    ['check', '«☑ a\n[ ] b»', '«a\nb»'],
    // Indentation is kept; bullets become boxes.
    ['check', '«  - a\n\tb»', '«  ☐ a\n\t☐ b»'],
    ['bullet', '«☐ a\nb»', '«- a\n- b»'],
    ['bullet', '«• a\n* b»', '«a\nb»'],
    // A selection ending right after a line break leaves the next line alone.
    ['bullet', '«a\n»b', '«- a»\nb'],
    // Lines touched partially count as whole lines.
    ['bullet', 'x\ny«y\nz»z\nw', 'x\n«- yy\n- zz»\nw'],
    // A plain caret moves by the length change.
    ['check', 'ab|c', '☐ ab|c'],
    ['check', '☐ ab|c', 'ab|c'],
    ['bullet', 'one\n|two', 'one\n- |two'],
  ] as const)('%s on %j → %j', (kind, before, after) => {
    expect(show(toggleLines(read(before), kind))).toBe(after);
  });
});

describe('Enter on list lines', () => {
  it.each([
    ['- milk|', '- milk\n- |'],
    ['  - milk|', '  - milk\n  - |'],
    ['☑ done|', '☑ done\n☐ |'],
    ['[x] Brot|', '[x] Brot\n☐ |'],
    ['- mi|lk', '- mi\n- |lk'],
    // Empty item: the marker goes and the list ends.
    ['- a\n- |', '- a\n|'],
    ['- a\n  - |', '- a\n  |'],
    ['☐ |', '|'],
    ['• |\nnext', '|\nnext'],
  ])('%j → %j', (before, after) => {
    expect(show(continueList(read(before))!)).toBe(after);
  });

  it.each(['plain|', '', '*x|', '«- a»'])('%j keeps an ordinary line break', (before) => {
    expect(continueList(read(before || '|'))).toBeNull();
  });
});

describe('ticking', () => {
  it.each([
    ['☐ Brot|', '☑ Brot|'],
    ['[x] Brot|', '☐ Brot|'],
    ['[ ]Br|ot', '☑ Br|ot'],
    ['  ☑ a|', '  ☐ a|'],
  ])('Ctrl+Enter %j → %j', (before, after) => {
    expect(show(tickAtCaret(read(before))!)).toBe(after);
  });
  it('leaves other lines alone', () => {
    expect(tickAtCaret(read('- a|'))).toBeNull();
  });
  it('ticks a line by index in the formatted view', () => {
    expect(tickLineAt('Titel\n[x] Brot\n☐ Milch', 1)).toBe('Titel\n☐ Brot\n☐ Milch');
    expect(tickLineAt('Titel\n[x] Brot\n☐ Milch', 2)).toBe('Titel\n[x] Brot\n☑ Milch');
    expect(tickLineAt('Titel', 0)).toBe('Titel');
  });
});
