/** Date tokens: the date candidates of the suggestion list, parsing of typed
 *  dates in German and English, suggestions and exact resolution. */
import { addDays, weekdayIndex } from './calendar';
import { nextMonday } from './calendar';
import { normaliseDateWord } from './normaliseText';
import { daysInMonth, formatDate } from '../../core/util/dates';

export type Language = 'de' | 'en';
export type DateCandidateKind = 'today' | 'tomorrow' | 'weekday' | 'nextWeek' | 'date';

export interface DateCandidate {
  readonly kind: DateCandidateKind;
  readonly date: string;
  /** Normalised words (spaces removed) that select this candidate. */
  readonly words: readonly string[];
}

/** Weekday words, Monday first. */
export const WEEKDAY_WORDS: Record<Language, readonly (readonly string[])[]> = {
  de: [['montag', 'mo'], ['dienstag', 'di'], ['mittwoch', 'mi'], ['donnerstag', 'do'], ['freitag', 'fr'], ['samstag', 'sa'], ['sonntag', 'so']],
  en: [
    ['monday', 'mon'],
    ['tuesday', 'tue', 'tues'],
    ['wednesday', 'wed'],
    ['thursday', 'thu', 'thur', 'thurs'],
    ['friday', 'fri'],
    ['saturday', 'sat'],
    ['sunday', 'sun'],
  ],
};

const WORDS: Record<Language, { today: string[]; tomorrow: string[]; nextWeek: string[] }> = {
  de: { today: ['heute'], tomorrow: ['morgen'], nextWeek: ['nachste woche', 'naechste woche'] },
  en: { today: ['today'], tomorrow: ['tomorrow'], nextWeek: ['next week'] },
};

const words = (list: readonly string[]) => list.map(normaliseDateWord);

/** The nine fixed candidates for `today`: today, tomorrow, the six days after
 *  it by weekday, and the Monday of next week. Today's own weekday name thus
 *  means the same weekday next week. */
export function dateCandidates(today: string, lang: Language): DateCandidate[] {
  const w = WORDS[lang];
  const weekday = (date: string) => WEEKDAY_WORDS[lang][weekdayIndex(date)]!;
  const tomorrow = addDays(today, 1);
  const out: DateCandidate[] = [
    { kind: 'today', date: today, words: words(w.today) },
    { kind: 'tomorrow', date: tomorrow, words: words([...w.tomorrow, ...weekday(tomorrow)]) },
  ];
  for (let i = 2; i <= 7; i++) {
    const date = addDays(today, i);
    out.push({ kind: 'weekday', date, words: words(weekday(date)) });
  }
  out.push({ kind: 'nextWeek', date: nextMonday(today), words: words(w.nextWeek) });
  return out;
}

const ISO = /^(\d{4})-(\d{1,2})-(\d{1,2})$/;
const DE = /^(\d{1,2})\.(\d{1,2})(?:\.(\d{2}|\d{4})?)?$/;
const EN = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{2}|\d{4}))?$/;

function validDate(y: number, m: number, d: number): string | null {
  if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return null;
  return formatDate(y, m, d);
}

/** The date a typed query names, or null. Accepted: YYYY-M-D; German D.M,
 *  D.M., D.M.YY, D.M.YYYY; English M/D, M/D/YY, M/D/YYYY. Two-digit years
 *  are 2000 plus. With a year the date must be today or later; without one it
 *  is the first year from this one up to eight years ahead in which the date
 *  exists and is not in the past. */
export function parseDateQuery(query: string, lang: Language, today: string): string | null {
  const q = query.trim();
  let y: string | undefined;
  let m: string;
  let d: string;
  let match = ISO.exec(q);
  if (match) [, y, m, d] = match as unknown as [string, string, string, string];
  else if (lang === 'de' && (match = DE.exec(q))) [, d, m, y] = match as unknown as [string, string, string, string | undefined];
  else if (lang === 'en' && (match = EN.exec(q))) [, m, d, y] = match as unknown as [string, string, string, string | undefined];
  else return null;
  const month = Number(m);
  const day = Number(d);
  if (y !== undefined) {
    const year = y.length === 2 ? 2000 + Number(y) : Number(y);
    const date = validDate(year, month, day);
    return date !== null && date >= today ? date : null;
  }
  const thisYear = Number(today.slice(0, 4));
  for (let year = thisYear; year <= thisYear + 8; year++) {
    const date = validDate(year, month, day);
    if (date !== null && date >= today) return date;
  }
  return null;
}

/** The suggestion list for an open date token (without the trailing "pick a
 *  date" entry): all nine candidates for an empty query, only the parsed date
 *  when the query is a date, else the candidates with a word starting with it. */
export function suggestDates(query: string, lang: Language, today: string): DateCandidate[] {
  const q = normaliseDateWord(query);
  const all = dateCandidates(today, lang);
  if (q === '') return all;
  const parsed = parseDateQuery(query, lang, today);
  if (parsed !== null) return [{ kind: 'date', date: parsed, words: [] }];
  return all.filter((c) => c.words.some((w) => w.startsWith(q)));
}

/** Exact resolution of a finished date token: a parsed date, else the
 *  candidate with a word equal to the normalised query; null otherwise. */
export function resolveDateToken(query: string, lang: Language, today: string): string | null {
  const parsed = parseDateQuery(query, lang, today);
  if (parsed !== null) return parsed;
  const q = normaliseDateWord(query);
  if (q === '') return null;
  return dateCandidates(today, lang).find((c) => c.words.includes(q))?.date ?? null;
}
