/** The project time report as CSV: one line per task and person, a header
 *  and a "Summe" line, in the conventions of the UI language (German: ";"
 *  and a decimal comma; English: "," and a point). Amounts are computed in
 *  whole numbers so that halves round up exactly (3618 s are 1,01 hours,
 *  where 3618 / 3600 = 1.005 in binary floating point would round down). */

export type CsvLanguage = 'de' | 'en';

/** One input record: the task's title, the person's name, whole seconds. */
export interface TimeRecord {
  readonly task: string;
  readonly person: string;
  readonly seconds: number;
}

/** Header and total texts of the report, in the report's language. */
export interface CsvTexts {
  readonly task: string;
  readonly person: string;
  readonly minutes: string;
  readonly hours: string;
  readonly total: string;
}

export const BOM = '\uFEFF';
const EOL = '\r\n';

export function separatorOf(lang: CsvLanguage): string {
  return lang === 'de' ? ';' : ',';
}

/** Whole seconds of a duration in milliseconds, halves rounded up. */
export function secondsOf(ms: number): number {
  return Number.isFinite(ms) && ms > 0 ? Math.floor((Math.round(ms) + 500) / 1000) : 0;
}

/** Minutes of whole seconds, rounded to a whole number (halves up). */
export function minutesOf(seconds: number): number {
  return Math.floor((seconds + 30) / 60);
}

/** Hours of whole seconds with exactly two decimals (halves up), written
 *  with the language's decimal mark. Hundredths of an hour are 36 s. */
export function hoursOf(seconds: number, lang: CsvLanguage): string {
  const hundredths = Math.floor((seconds + 18) / 36);
  return `${Math.floor(hundredths / 100)}${lang === 'de' ? ',' : '.'}${String(hundredths % 100).padStart(2, '0')}`;
}

/** A cell as written: text a spreadsheet would read as a formula (it begins
 *  with "=", "+", "-", "@", a tab or a carriage return) gets an apostrophe in
 *  front; then a cell with a double quote, a line break or the separator is
 *  quoted, inner quotes doubled. */
export function csvCell(value: string, separator: string): string {
  const guarded = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  if (guarded.includes('"') || guarded.includes('\r') || guarded.includes('\n') || guarded.includes(separator)) {
    return `"${guarded.replace(/"/g, '""')}"`;
  }
  return guarded;
}

/** The whole file: BOM, header, the records (zero ones dropped) sorted by
 *  task and then person in the language's collation, and the total line;
 *  every line ends with CR LF. */
export function timeReportCsv(records: readonly TimeRecord[], lang: CsvLanguage, texts: CsvTexts): string {
  const sep = separatorOf(lang);
  const collator = new Intl.Collator(lang);
  const kept = records
    .map((r) => ({ ...r, seconds: Math.max(0, Math.floor(r.seconds)) }))
    .filter((r) => r.seconds > 0)
    .sort((a, b) => collator.compare(a.task, b.task) || collator.compare(a.person, b.person));
  const line = (cells: readonly string[]) => cells.map((c) => csvCell(c, sep)).join(sep) + EOL;
  let total = 0;
  let out = BOM + line([texts.task, texts.person, texts.minutes, texts.hours]);
  for (const r of kept) {
    total += r.seconds;
    out += line([r.task, r.person, String(minutesOf(r.seconds)), hoursOf(r.seconds, lang)]);
  }
  return out + line([texts.total, '', String(minutesOf(total)), hoursOf(total, lang)]);
}

/** "zeiterfassung-2026-12-13.csv" / "time-tracking-2026-12-13.csv". */
export function reportFileName(lang: CsvLanguage, today: string): string {
  return `${lang === 'de' ? 'zeiterfassung' : 'time-tracking'}-${today}.csv`;
}
