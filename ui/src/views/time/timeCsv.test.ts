import { describe, expect, it } from 'vitest';
import { csvCell, hoursOf, minutesOf, reportFileName, secondsOf, timeReportCsv, type CsvTexts, type TimeRecord } from './timeCsv';

const DE: CsvTexts = { task: 'Task', person: 'Person', minutes: 'Minuten', hours: 'Stunden', total: 'Summe' };
const EN: CsvTexts = { task: 'Task', person: 'Person', minutes: 'Minutes', hours: 'Hours', total: 'Total' };

/** The file's lines without BOM and line ends, after checking both. */
function lines(csv: string): string[] {
  expect(csv.startsWith('\uFEFF')).toBe(true);
  expect(csv.endsWith('\r\n')).toBe(true);
  const body = csv.slice(1, -2);
  // No bare line feed or carriage return outside CR LF pairs between lines.
  return body.split('\r\n');
}

describe('amounts in whole-number arithmetic', () => {
  it.each([
    // seconds, minutes, German hours, English hours
    [0, 0, '0,00', '0.00'],
    [29, 0, '0,01', '0.01'],
    [30, 1, '0,01', '0.01'],
    [17, 0, '0,00', '0.00'],
    [18, 0, '0,01', '0.01'],
    [5400, 90, '1,50', '1.50'],
    [3600, 60, '1,00', '1.00'],
    [3618, 60, '1,01', '1.01'],
    [3617, 60, '1,00', '1.00'],
    [5418, 90, '1,51', '1.51'],
    [36_000 * 10 + 1818, 6030, '100,51', '100.51'],
  ])('%d s: %d minutes, %s / %s hours', (s, min, de, en) => {
    expect(minutesOf(s)).toBe(min);
    expect(hoursOf(s, 'de')).toBe(de);
    expect(hoursOf(s, 'en')).toBe(en);
  });

  it.each([
    [0, 0],
    [499, 0],
    [500, 1],
    [1499, 1],
    [3_618_000, 3618],
    [-1000, 0],
  ])('%d ms are %d seconds', (ms, s) => expect(secondsOf(ms)).toBe(s));
});

describe('cells', () => {
  it.each([
    ['plain', ';', 'plain'],
    ['=SUM(A1)', ';', "'=SUM(A1)"],
    ['+49 1234', ';', "'+49 1234"],
    ['-1', ',', "'-1"],
    ['@home', ',', "'@home"],
    ['\tTab', ',', "'\tTab"],
    ['\rReturn', ',', '"\'\rReturn"'],
    ['a=b', ',', 'a=b'],
    ['say "hi"', ',', '"say ""hi"""'],
    ['two\nlines', ',', '"two\nlines"'],
    ['a;b', ';', '"a;b"'],
    ['a;b', ',', 'a;b'],
    ['a,b', ',', '"a,b"'],
    ['a,b', ';', 'a,b'],
    ['=HYPERLINK("x";"y")', ';', '"\'=HYPERLINK(""x"";""y"")"'],
    ['', ';', ''],
  ])('%j with %j is written %j', (value, sep, written) => expect(csvCell(value, sep)).toBe(written));
});

describe('the report', () => {
  const records: TimeRecord[] = [
    { task: 'Zugänge', person: 'Mia', seconds: 5400 },
    { task: 'Angebot', person: 'Ben', seconds: 3618 },
    { task: 'Äpfel; Birnen', person: 'Mia', seconds: 60 },
    { task: 'Angebot', person: 'Anna', seconds: 1800 },
    { task: 'Leer', person: 'Mia', seconds: 0 },
    { task: '=SUM(A1)', person: '@mia', seconds: 30 },
  ];

  it('German: ";", decimal comma, sorted with German collation, zero records dropped, the "Summe" line', () => {
    expect(lines(timeReportCsv(records, 'de', DE))).toEqual([
      'Task;Person;Minuten;Stunden',
      "'=SUM(A1);'@mia;1;0,01",
      'Angebot;Anna;30;0,50',
      'Angebot;Ben;60;1,01',
      '"Äpfel; Birnen";Mia;1;0,02',
      'Zugänge;Mia;90;1,50',
      'Summe;;182;3,03',
    ]);
  });

  it('English: ",", decimal point, the semicolon title unquoted', () => {
    expect(lines(timeReportCsv(records, 'en', EN))).toEqual([
      'Task,Person,Minutes,Hours',
      "'=SUM(A1),'@mia,1,0.01",
      'Angebot,Anna,30,0.50',
      'Angebot,Ben,60,1.01',
      'Äpfel; Birnen,Mia,1,0.02',
      'Zugänge,Mia,90,1.50',
      'Total,,182,3.03',
    ]);
  });

  it('the total is computed from the summed seconds, not from the rounded lines', () => {
    // Three lines of 20 s each round to 0 minutes; together they are 1 minute.
    const csv = timeReportCsv(
      [
        { task: 'a', person: 'x', seconds: 20 },
        { task: 'b', person: 'x', seconds: 20 },
        { task: 'c', person: 'x', seconds: 20 },
      ],
      'de',
      DE,
    );
    expect(lines(csv).at(-1)).toBe('Summe;;1;0,02');
  });

  it('the same title sorts by person, accents by the language collation rather than code points', () => {
    const csv = timeReportCsv(
      [
        { task: 'b', person: 'Zoe', seconds: 60 },
        { task: 'b', person: 'Émile', seconds: 60 },
        { task: 'a', person: 'x', seconds: 60 },
      ],
      'en',
      EN,
    );
    expect(lines(csv).slice(1, 4).map((l) => l.split(',').slice(0, 2).join(','))).toEqual(['a,x', 'b,Émile', 'b,Zoe']);
  });

  it('with nothing recorded it has the header and a zero total only', () => {
    expect(lines(timeReportCsv([{ task: 'x', person: 'y', seconds: 0 }], 'de', DE))).toEqual(['Task;Person;Minuten;Stunden', 'Summe;;0;0,00']);
  });

  it('a person name or header text that looks like a formula is guarded too', () => {
    const csv = timeReportCsv([{ task: 'T', person: '-Eve', seconds: 60 }], 'en', { ...EN, total: '+Total' });
    expect(lines(csv).slice(1)).toEqual(["T,'-Eve,1,0.02", "'+Total,,1,0.02"]);
  });

  it.each([
    ['de', '2026-12-13', 'zeiterfassung-2026-12-13.csv'],
    ['en', '2026-01-02', 'time-tracking-2026-01-02.csv'],
  ] as const)('file name in %s', (lang, today, name) => expect(reportFileName(lang, today)).toBe(name));
});
