import { describe, expect, it } from 'vitest';
import { normaliseDateWord, normaliseText } from './normaliseText';
import { removeToken, tokenAt, tokenEndedBy } from './tokens';

describe('text normalisation', () => {
  it.each([
    ['  Straße   Ärger\tÉTÉ ', 'strasse arger ete'],
    ['GROSSE', 'grosse'],
    ['wéb', 'web'],
  ])('%j → %j', (input, out) => expect(normaliseText(input)).toBe(out));
  it('removes spaces for date words', () => expect(normaliseDateWord('Nächste  Woche')).toBe('nachstewoche'));
});

describe('token under the caret', () => {
  // "|" marks the caret.
  it.each([
    ['Steuer @mor|gen', { kind: 'date', start: 7, end: 14, query: 'mor' }],
    ['Steuer @morgen|', { kind: 'date', start: 7, end: 14, query: 'morgen' }],
    ['@|', { kind: 'date', start: 0, end: 1, query: '' }],
    ['a /Web|site b', { kind: 'project', start: 2, end: 10, query: 'Web' }],
    ['a |/Website', null], // the marker must lie before the caret
    ['mail@home|', null], // marker not at a word start
    ['Steuer @morgen |', null],
    ['a/b|', null],
  ] as const)('%s', (marked, expected) => {
    const caret = marked.indexOf('|');
    const text = marked.replace('|', '');
    expect(tokenAt(text, caret)).toEqual(expected);
  });

  it('finds the token a typed space has ended', () => {
    expect(tokenEndedBy('Steuer @morgen ', 15)).toMatchObject({ kind: 'date', query: 'morgen' });
    expect(tokenEndedBy('Steuer @morgen x', 16)).toBeNull();
    // A space typed inside a token splits it; only the part before ends there.
    expect(tokenEndedBy('@mo rgen', 4)).toMatchObject({ query: 'mo', end: 3 });
  });
});

describe('removing a token', () => {
  it.each([
    ['Steuer @morgen /Website', 7, 14, 'Steuer /Website', 7],
    ['Steuer @morgen', 7, 14, 'Steuer ', 7],
    ['@morgen Steuer', 0, 7, 'Steuer', 0],
    ['a  @x  b', 3, 5, 'a   b', 3],
    ['Steuer@x b', 6, 8, 'Steuer b', 6], // text before does not end with a space: nothing dropped
  ] as const)('%j without [%i,%i) → %j', (text, start, end, out, caret) => {
    expect(removeToken(text, { start, end })).toEqual({ text: out, caret });
  });
});
