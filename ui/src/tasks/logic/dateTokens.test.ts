import { describe, expect, it } from 'vitest';
import { dateCandidates, parseDateQuery, resolveDateToken, suggestDates, type Language } from './dateTokens';

const FRI = '2026-12-11';

describe('date parsing', () => {
  it.each([
    // [query, language, today, expected]
    ['3.2.', 'de', '2027-02-04', '2028-02-03'],
    ['3.2.', 'de', '2027-02-03', '2027-02-03'],
    ['31.4.', 'de', '2026-01-01', null],
    ['29.2.', 'de', '2026-03-01', '2028-02-29'],
    ['1.2', 'de', '2026-12-11', '2027-02-01'],
    ['1/2', 'en', '2026-12-11', '2027-01-02'],
    ['1/2', 'de', '2026-12-11', null],
    ['1.2', 'en', '2026-12-11', null],
    ['2025-01-05', 'de', '2026-12-11', null],
    ['2027-1-5', 'en', '2026-12-11', '2027-01-05'],
    ['24.12.26', 'de', '2026-12-11', '2026-12-24'],
    ['24.12.2026', 'de', '2026-12-25', null],
    ['12/24/26', 'en', '2026-12-11', '2026-12-24'],
    ['12/24/2027', 'en', '2026-12-11', '2027-12-24'],
    ['13/1', 'en', '2026-12-11', null],
    ['0.1.', 'de', '2026-12-11', null],
    ['1.2.345', 'de', '2026-12-11', null],
    ['morgen', 'de', '2026-12-11', null],
  ] as [string, Language, string, string | null][])('%j (%s, today %s) → %s', (q, lang, today, expected) => {
    expect(parseDateQuery(q, lang, today)).toBe(expected);
  });
});

describe('date candidates', () => {
  it('lists today, tomorrow, six weekdays and next Monday; today\'s weekday means next week', () => {
    const c = dateCandidates(FRI, 'de');
    expect(c.map((x) => [x.kind, x.date])).toEqual([
      ['today', FRI],
      ['tomorrow', '2026-12-12'],
      ['weekday', '2026-12-13'],
      ['weekday', '2026-12-14'],
      ['weekday', '2026-12-15'],
      ['weekday', '2026-12-16'],
      ['weekday', '2026-12-17'],
      ['weekday', '2026-12-18'],
      ['nextWeek', '2026-12-14'],
    ]);
    expect(c[1]!.words).toEqual(['morgen', 'samstag', 'sa']);
    expect(c[8]!.words).toEqual(['nachstewoche', 'naechstewoche']);
  });

  it.each([
    // [query, language, today, expected [kind, date] list]
    ['fr', 'de', FRI, [['weekday', '2026-12-18']]],
    ['sa', 'de', FRI, [['tomorrow', '2026-12-12']]],
    ['mo', 'de', FRI, [['tomorrow', '2026-12-12'], ['weekday', '2026-12-14']]], // "morgen" and Monday
    ['morgn', 'de', FRI, []],
    ['nächste w', 'de', FRI, [['nextWeek', '2026-12-14']]],
    ['3.2.', 'de', '2027-02-04', [['date', '2028-02-03']]],
    ['thu', 'en', FRI, [['weekday', '2026-12-17']]],
    ['t', 'en', FRI, [['today', FRI], ['tomorrow', '2026-12-12'], ['weekday', '2026-12-15'], ['weekday', '2026-12-17']]],
    ['1/2', 'en', FRI, [['date', '2027-01-02']]],
  ] as [string, Language, string, [string, string][]][])('suggestions for %j (%s)', (q, lang, today, expected) => {
    expect(suggestDates(q, lang, today).map((c) => [c.kind, c.date])).toEqual(expected);
  });

  it('an empty query lists all nine', () => expect(suggestDates('', 'en', FRI)).toHaveLength(9));

  it("'mo' also matches 'morgen' when tomorrow is not Monday", () => {
    // Wednesday: tomorrow is Thursday; "mo" starts "morgen" and "mo"(Monday).
    expect(suggestDates('mo', 'de', '2026-12-09').map((c) => c.kind)).toEqual(['tomorrow', 'weekday']);
  });
});

describe('exact resolution of a finished token', () => {
  it.each([
    ['morgen', 'de', FRI, '2026-12-12'],
    ['Morgen', 'de', FRI, '2026-12-12'],
    ['morgn', 'de', FRI, null],
    ['mor', 'de', FRI, null],
    ['fr', 'de', FRI, '2026-12-18'],
    ['heute', 'de', FRI, FRI],
    ['today', 'de', FRI, null], // the word list follows the UI language
    ['nächstewoche', 'de', FRI, '2026-12-14'],
    ['tomorrow', 'en', FRI, '2026-12-12'],
    ['3.2.', 'de', '2027-02-04', '2028-02-03'],
    ['31.4.', 'de', FRI, null],
    ['2025-01-05', 'de', FRI, null],
    ['', 'de', FRI, null],
  ] as [string, Language, string, string | null][])('%j (%s) → %s', (q, lang, today, expected) => {
    expect(resolveDateToken(q, lang, today)).toBe(expected);
  });
});
