/** Inline tokens in a text field: "@" starts a date token, "/" a project
 *  token. Finding the token under the caret and cutting a token out. */

export type TokenKind = 'date' | 'project';

export interface Token {
  readonly kind: TokenKind;
  /** Index of the marker character. */
  readonly start: number;
  /** Index after the token's last character (next whitespace or text end). */
  readonly end: number;
  /** Text after the marker up to the caret. */
  readonly query: string;
}

const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);

/** The token the caret at `caret` is in, or null. The token begins with its
 *  marker at the text start or after whitespace; the marker must lie before
 *  the caret. */
export function tokenAt(text: string, caret: number): Token | null {
  let start = caret;
  while (start > 0 && !isSpace(text[start - 1])) start--;
  if (start >= caret) return null;
  const marker = text[start];
  if (marker !== '@' && marker !== '/') return null;
  let end = caret;
  while (end < text.length && !isSpace(text[end])) end++;
  return { kind: marker === '@' ? 'date' : 'project', start, end, query: text.slice(start + 1, caret) };
}

/** The token that the whitespace just typed before `caret` has ended, or
 *  null when the character before the caret is not whitespace or no token
 *  ends there. */
export function tokenEndedBy(text: string, caret: number): Token | null {
  if (caret < 1 || !isSpace(text[caret - 1])) return null;
  const token = tokenAt(text, caret - 1);
  return token && token.end === caret - 1 ? token : null;
}

/** Cuts `token` out of `text`. When the text before it is empty or ends with
 *  a space and the text after it starts with a space, one of those spaces
 *  goes too. The caret belongs where the token began. */
export function removeToken(text: string, token: Pick<Token, 'start' | 'end'>): { text: string; caret: number } {
  const before = text.slice(0, token.start);
  let after = text.slice(token.end);
  if ((before === '' || /\s$/.test(before)) && /^\s/.test(after)) after = after.slice(1);
  return { text: before + after, caret: token.start };
}
