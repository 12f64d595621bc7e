import { describe, expect, it } from 'vitest';
import { boldRuns, checklistProgress, displayTitle, excerpt, parseLine, plainText } from './body';

describe('line kinds', () => {
  it.each([
    ['☐ x', 'check', '', false, 'x'],
    ['☑ x', 'check', '', true, 'x'],
    ['[ ] x', 'check', '', false, 'x'],
    ['[x] x', 'check', '', true, 'x'],
    ['[X] x', 'check', '', true, 'x'],
    ['☐x', 'check', '', false, 'x'],
    ['☐  x', 'check', '', false, ' x'],
    ['\t☑\tx', 'check', '\t', true, 'x'],
    ['  - x', 'bullet', '  ', false, 'x'],
    ['• x', 'bullet', '', false, 'x'],
    ['* x', 'bullet', '', false, 'x'],
    ['- ', 'bullet', '', false, ''],
    ['*x', 'text', '', false, '*x'],
    ['-x', 'text', '', false, '-x'],
    ['-', 'text', '', false, '-'],
    ['[y] x', 'text', '', false, '[y] x'],
    ['', 'blank', '', false, ''],
    [' \t ', 'blank', ' \t ', false, ''],
  ] as const)('%j is a %s line', (line, kind, indent, ticked, text) => {
    expect(parseLine(line)).toEqual({ kind, indent, ticked, text });
  });
});

describe('bold and plain text', () => {
  it.each([
    ['a **b** c', [{ text: 'a ', bold: false }, { text: 'b', bold: true }, { text: ' c', bold: false }]],
    ['**a** and **b**', [{ text: 'a', bold: true }, { text: ' and ', bold: false }, { text: 'b', bold: true }]],
    ['open **only', [{ text: 'open **only', bold: false }]],
    ['x **y** **z', [{ text: 'x ', bold: false }, { text: 'y', bold: true }, { text: ' **z', bold: false }]],
  ])('runs of %j', (text, runs) => {
    expect(boldRuns(text)).toEqual(runs);
  });

  it.each([
    ['☐ **Einkauf**', 'Einkauf'],
    ['  - **a** b  ', 'a b'],
    ['[x] Brot', 'Brot'],
    ['   ', ''],
    ['plain', 'plain'],
  ])('plain text of %j is %j', (line, plain) => {
    expect(plainText(line)).toBe(plain);
  });
});

describe('display title and excerpt', () => {
  const long = 'w'.repeat(300);
  it.each([
    { title: '  Protokoll ', body: 'a\nb', shown: 'Protokoll', excerpt: 'a · b' },
    { title: '', body: '\n☐ **Einkauf**\n☐ Milch\n\n- Brot', shown: 'Einkauf', excerpt: 'Milch · Brot' },
    { title: '', body: '   \n  ', shown: null, excerpt: '' },
    { title: '', body: '☐ \nrest', shown: null, excerpt: 'rest' },
    { title: long, body: '', shown: 'w'.repeat(200), excerpt: '' },
    { title: 'T', body: 'x'.repeat(140), shown: 'T', excerpt: 'x'.repeat(140) },
    { title: 'T', body: 'x'.repeat(141), shown: 'T', excerpt: `${'x'.repeat(139)}…` },
    { title: 'T', body: `${'y'.repeat(70)}\n${'z'.repeat(70)}`, shown: 'T', excerpt: `${'y'.repeat(70)} · ${'z'.repeat(66)}…` },
  ])('title $title / body $body', ({ title, body, shown, excerpt: ex }) => {
    expect(displayTitle({ title, body }).title).toBe(shown);
    expect(excerpt({ title, body })).toBe(ex);
    expect(excerpt({ title, body }).length).toBeLessThanOrEqual(140);
  });
});

it('counts checklist lines and the ticked ones, whatever the box spelling', () => {
  expect(checklistProgress('☐ a\n☑ b\n[x] c\n[X] d\n[ ] e\n- f\ng')).toEqual({ done: 3, total: 5 });
});
