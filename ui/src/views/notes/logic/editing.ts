/** The body's editing rules as pure functions over the text and the
 *  selection. Each returns the new text with the selection to restore, or
 *  null when the key should keep its ordinary meaning. */
import { NEW_BULLET, OPEN_BOX, TICKED_BOX, parseLine } from './body';

export interface EditState {
  readonly text: string;
  /** Selection start and end (equal for a plain caret). */
  readonly start: number;
  readonly end: number;
}

/** Bold on the selection: removes "**" from a selection that begins and ends
 *  with it, else removes "**" right around it, else wraps the selection
 *  (keeping the inner text selected). */
export function toggleBold({ text, start, end }: EditState): EditState {
  const sel = text.slice(start, end);
  if (sel.length >= 4 && sel.startsWith('**') && sel.endsWith('**')) {
    const inner = sel.slice(2, -2);
    return { text: text.slice(0, start) + inner + text.slice(end), start, end: start + inner.length };
  }
  if (start >= 2 && text.slice(start - 2, start) === '**' && text.slice(end, end + 2) === '**') {
    return { text: text.slice(0, start - 2) + sel + text.slice(end + 2), start: start - 2, end: end - 2 };
  }
  return { text: `${text.slice(0, start)}**${sel}**${text.slice(end)}`, start: start + 2, end: end + 2 };
}

/** The range of whole lines touched by the selection; a selection that ends
 *  right after a line break does not include the next line. */
export function touchedLines(text: string, start: number, end: number): { from: number; to: number } {
  const last = end > start && text[end - 1] === '\n' ? end - 1 : end;
  const from = text.lastIndexOf('\n', start - 1) + 1;
  const nl = text.indexOf('\n', last);
  return { from, to: nl < 0 ? text.length : nl };
}

/** The line's content after its indentation and without a list marker. */
function content(line: string): { indent: string; rest: string; ticked: boolean } {
  const p = parseLine(line);
  if (p.kind === 'check' || p.kind === 'bullet') return { indent: p.indent, rest: p.text, ticked: p.ticked };
  return { indent: p.indent, rest: line.slice(p.indent.length), ticked: false };
}

/** Bullets or checkboxes on the touched lines: removed when every line
 *  already is of that kind, else given to every line after its indentation
 *  ("- ", or "☐ " / "☑ " keeping a ticked box ticked). A plain caret moves by
 *  the length change; a selection becomes the whole changed block. */
export function toggleLines(state: EditState, kind: 'bullet' | 'check'): EditState {
  const { text, start, end } = state;
  const { from, to } = touchedLines(text, start, end);
  const lines = text.slice(from, to).split('\n');
  const all = lines.every((l) => parseLine(l).kind === kind);
  const changed = lines.map((line) => {
    const { indent, rest, ticked } = content(line);
    if (all) return indent + rest;
    const marker = kind === 'bullet' ? NEW_BULLET : `${ticked ? TICKED_BOX : OPEN_BOX} `;
    return indent + marker + rest;
  });
  const block = changed.join('\n');
  const next = text.slice(0, from) + block + text.slice(to);
  if (start === end) {
    const caret = Math.max(from, start + block.length - (to - from));
    return { text: next, start: caret, end: caret };
  }
  return { text: next, start: from, end: from + block.length };
}

function lineAt(text: string, pos: number): { from: number; to: number; line: string } {
  const from = text.lastIndexOf('\n', pos - 1) + 1;
  const nl = text.indexOf('\n', pos);
  const to = nl < 0 ? text.length : nl;
  return { from, to, line: text.slice(from, to) };
}

/** Enter on a list line (plain caret only): an empty bullet or checklist
 *  line loses its marker and ends the list; one with text continues it with
 *  a line break, the same indentation and a new "- " or "☐ ". Null for
 *  other lines (an ordinary line break). */
export function continueList({ text, start, end }: EditState): EditState | null {
  if (start !== end) return null;
  const { from, to, line } = lineAt(text, start);
  const p = parseLine(line);
  if (p.kind !== 'bullet' && p.kind !== 'check') return null;
  if (p.text.trim() === '') {
    const next = text.slice(0, from) + p.indent + text.slice(to);
    const caret = from + p.indent.length;
    return { text: next, start: caret, end: caret };
  }
  const insert = `\n${p.indent}${p.kind === 'bullet' ? NEW_BULLET : `${OPEN_BOX} `}`;
  const caret = start + insert.length;
  return { text: text.slice(0, start) + insert + text.slice(start), start: caret, end: caret };
}

/** The line with its box flipped ("☑" when open, "☐" when ticked, then one
 *  space and the text); null for a line that is not a checklist line. */
export function tickedLine(line: string): string | null {
  const p = parseLine(line);
  if (p.kind !== 'check') return null;
  return `${p.indent}${p.ticked ? OPEN_BOX : TICKED_BOX} ${p.text}`;
}

/** Ctrl+Enter: ticks or unticks the checklist line of the caret; the caret
 *  moves by the length change. Null on any other line. */
export function tickAtCaret({ text, start }: EditState): EditState | null {
  const { from, to, line } = lineAt(text, start);
  const flipped = tickedLine(line);
  if (flipped === null) return null;
  const caret = Math.max(from, Math.min(from + flipped.length, start + flipped.length - line.length));
  return { text: text.slice(0, from) + flipped + text.slice(to), start: caret, end: caret };
}

/** Ticks the line with the given index (the formatted view's checkboxes). */
export function tickLineAt(body: string, index: number): string {
  const lines = body.split('\n');
  const flipped = lines[index] === undefined ? null : tickedLine(lines[index]!);
  if (flipped === null) return body;
  lines[index] = flipped;
  return lines.join('\n');
}
