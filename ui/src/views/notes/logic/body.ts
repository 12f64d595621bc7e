/** The plain-text note format, one item per line, and the values derived
 *  from it (display title, excerpt, checklist progress).
 *
 *  Line kinds:
 *  - checklist: optional indentation, a box ("☐", "☑", "[ ]", "[x]", "[X]"),
 *    at most one space or tab, then the text;
 *  - bullet: optional indentation, "-", "•" or "*", at least one space or
 *    tab, then the text;
 *  - blank: only whitespace; everything else is text.
 *  Inside a line's text a part between two "**" is bold. New boxes are
 *  written "☐ " / "☑ ", new bullets "- ". */

export type LineKind = 'check' | 'bullet' | 'text' | 'blank';

export interface NoteLine {
  readonly kind: LineKind;
  /** Leading spaces and tabs (kept by every edit). */
  readonly indent: string;
  /** Whether a checklist line is ticked (false for other kinds). */
  readonly ticked: boolean;
  /** The text after the marker (the whole line after the indentation for text lines). */
  readonly text: string;
}

export const OPEN_BOX = '☐';
export const TICKED_BOX = '☑';
export const NEW_BULLET = '- ';

const CHECK_RE = /^([ \t]*)(☐|☑|\[ \]|\[x\]|\[X\])[ \t]?(.*)$/;
const BULLET_RE = /^([ \t]*)[-•*][ \t]+(.*)$/;
const INDENT_RE = /^[ \t]*/;

export function parseLine(line: string): NoteLine {
  const check = CHECK_RE.exec(line);
  if (check) {
    const box = check[2]!;
    return { kind: 'check', indent: check[1]!, ticked: box === TICKED_BOX || box === '[x]' || box === '[X]', text: check[3]! };
  }
  const bullet = BULLET_RE.exec(line);
  if (bullet) return { kind: 'bullet', indent: bullet[1]!, ticked: false, text: bullet[2]! };
  const indent = INDENT_RE.exec(line)![0];
  if (line.trim() === '') return { kind: 'blank', indent, ticked: false, text: '' };
  return { kind: 'text', indent, ticked: false, text: line.slice(indent.length) };
}

/** Splits a line's text into plain and bold runs ("**" pairs); an unpaired
 *  "**" stays as written. */
export function boldRuns(text: string): { text: string; bold: boolean }[] {
  const runs: { text: string; bold: boolean }[] = [];
  let rest = text;
  for (;;) {
    const open = rest.indexOf('**');
    const close = open < 0 ? -1 : rest.indexOf('**', open + 2);
    if (close < 0) break;
    if (open > 0) runs.push({ text: rest.slice(0, open), bold: false });
    if (close > open + 2) runs.push({ text: rest.slice(open + 2, close), bold: true });
    rest = rest.slice(close + 2);
  }
  if (rest) runs.push({ text: rest, bold: false });
  return runs;
}

/** The line's text without its marker and without the "**" pairs, trimmed. */
export function plainText(line: string): string {
  const parsed = parseLine(line);
  if (parsed.kind === 'blank') return '';
  return boldRuns(parsed.text)
    .map((r) => r.text)
    .join('')
    .trim();
}

export const TITLE_MAX = 200;
export const BODY_MAX = 20000;
export const EXCERPT_MAX = 140;

export interface NoteText {
  readonly title: string;
  readonly body: string;
}

/** The title shown for a note: the trimmed title, else the plain text of the
 *  body's first non-blank line, cut to 200 characters; null when still empty
 *  (callers show "Ohne Titel"). `fromBody` tells whether the body's first
 *  non-blank line supplied it. */
export function displayTitle(note: NoteText): { title: string | null; fromBody: boolean } {
  const own = note.title.trim();
  if (own) return { title: own.slice(0, TITLE_MAX), fromBody: false };
  const first = note.body.split('\n').find((l) => l.trim() !== '');
  if (first === undefined) return { title: null, fromBody: false };
  const text = plainText(first).slice(0, TITLE_MAX);
  return { title: text || null, fromBody: true };
}

/** Cuts `text` to `max` characters, the last of them "…", when longer. */
export function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

/** The plain texts of the body's non-blank lines (without the first when the
 *  title came from the body), joined with " · ", at most 140 characters. */
export function excerpt(note: NoteText): string {
  const lines = note.body.split('\n').filter((l) => l.trim() !== '');
  if (displayTitle(note).fromBody) lines.shift();
  const texts = lines.map(plainText).filter((x) => x !== '');
  return cut(texts.join(' · '), EXCERPT_MAX);
}

/** Checklist lines and the ticked ones among them. */
export function checklistProgress(body: string): { done: number; total: number } {
  let done = 0;
  let total = 0;
  for (const line of body.split('\n')) {
    const p = parseLine(line);
    if (p.kind !== 'check') continue;
    total += 1;
    if (p.ticked) done += 1;
  }
  return { done, total };
}
