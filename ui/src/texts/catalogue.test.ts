import { describe, expect, it } from 'vitest';
import { normaliseLanguage, TextCatalogue } from './catalogue';

describe('normaliseLanguage', () => {
  it.each([
    ['de-AT', 'de'], ['DE', 'de'], ['fr', 'de'], ['en-GB', 'en'], ['EN_us', 'en'], ['en', 'en'],
    ['', 'de'], [undefined, 'de'], ['english', 'de'],
  ])('%j -> %s', (tag, lang) => expect(normaliseLanguage(tag)).toBe(lang));
});

describe('TextCatalogue lookup', () => {
  const trees = {
    de: { a: { only: 'Nur deutsch', both: 'Beide', greet: 'Hallo {{name}}, {{name}}!', n_one: '{{count}} Task', n_other: '{{count}} Tasks', empty: '' }, markup: '<b>{{x}}</b>' },
    en: { a: { both: 'Both', n_one: '{{count}} task', n_other: '{{count}} tasks' } },
  };

  it.each([
    ['de', 'a.both', undefined, 'Beide'],
    ['en', 'a.both', undefined, 'Both'],
    ['en', 'a.only', undefined, 'Nur deutsch'],
    ['en', 'a.missing', undefined, 'a.missing'],
    ['de', 'a', undefined, 'a'],
    ['de', 'a.both.deeper', undefined, 'a.both.deeper'],
    ['de', 'a.empty', undefined, 'a.empty'],
    ['de', 'a.greet', { name: 'Lena' }, 'Hallo Lena, Lena!'],
    ['de', 'a.greet', {}, 'Hallo {{name}}, {{name}}!'],
    ['en', 'a.n', { count: 1 }, '1 task'],
    ['en', 'a.n', { count: 0 }, '0 tasks'],
    ['en', 'a.n', { count: 2 }, '2 tasks'],
    ['de', 'a.n', { count: 1 }, '1 Task'],
    ['de', 'markup', { x: '<i>' }, '<b><i></b>'],
    ['de', 'toString', undefined, 'toString'],
  ] as const)('%s %s %j -> %j', (lang, key, values, expected) => {
    const c = new TextCatalogue(lang, trees);
    expect(c.t(key, values as Record<string, string | number> | undefined)).toBe(expected);
  });

  it('notifies on language change only when it changes, and normalises', () => {
    const c = new TextCatalogue('de', trees);
    let calls = 0;
    c.subscribe(() => calls++);
    c.setLanguage('en-GB');
    c.setLanguage('en');
    c.setLanguage('fr');
    expect(calls).toBe(2);
    expect(c.language).toBe('de');
  });

  it('addMissing keeps existing texts and adds new ones', () => {
    const c = new TextCatalogue('de', trees);
    c.addMissing('de', { a: { both: 'Anders', extra: 'Neu' } });
    expect(c.t('a.both')).toBe('Beide');
    expect(c.t('a.extra')).toBe('Neu');
  });
});
