import { describe, expect, it } from 'vitest';
import { project } from '../testing/fixtures';
import { resolveOnSpace, type ResolveContext, type TokenInputValue } from './tokenInput';

const FRI = '2026-12-11';
const website = project({ name: 'Website' });
const WEB = project({ name: 'WEB' });
const ctx: ResolveContext = { lang: 'de', today: FRI, projects: [website, WEB], dismissedStart: null };
const v = (text: string, date: string | null = null, projectId: string | null = null): TokenInputValue => ({ text, date, projectId });

/** Types `typed` at the end of `before`, as one keystroke. */
function type(before: TokenInputValue, typed: string, c = ctx) {
  const text = before.text + typed;
  return resolveOnSpace(before, text, text.length, c);
}

describe('automatic resolution on space', () => {
  it.each([
    ['Steuer @morgen', { text: 'Steuer ', date: '2026-12-12', projectId: null }, 7],
    ['Steuer @morgn', null, 0],
    ['Steuer @31.4.', null, 0],
    ['Steuer @fr', { text: 'Steuer ', date: '2026-12-18', projectId: null }, 7],
    ['Steuer /Website', { text: 'Steuer ', date: null, projectId: website.id }, 7],
    ['/wéb', { text: '', date: null, projectId: WEB.id }, 0],
    ['Steuer /Webs', null, 0],
  ] as const)('%j + space', (text, expected, caret) => {
    const out = type(v(text), ' ');
    if (expected === null) expect(out).toBeNull();
    else expect(out).toEqual({ value: expected, caret });
  });

  it('keeps the other chip when a second token resolves', () => {
    const first = type(v('Steuer @morgen'), ' ')!;
    const second = type({ ...first.value, text: first.value.text + '/Website' }, ' ')!;
    expect(second.value).toEqual({ text: 'Steuer ', date: '2026-12-12', projectId: website.id });
  });

  it('does not resolve a dismissed token, a non-space keystroke, or a paste', () => {
    expect(type(v('Steuer @morgen'), ' ', { ...ctx, dismissedStart: 7 })).toBeNull();
    expect(type(v('Steuer @morge'), 'n')).toBeNull();
    expect(resolveOnSpace(v(''), 'Steuer @morgen ', 15, ctx)).toBeNull();
  });

  it('resolves a token when a space is typed right after it in the middle of the text', () => {
    const before = v('a @morgenb');
    // Caret after "@morgen", a space typed there.
    const out = resolveOnSpace(before, 'a @morgen b', 10, ctx);
    expect(out).toEqual({ value: { text: 'a b', date: '2026-12-12', projectId: null }, caret: 2 });
  });
});
