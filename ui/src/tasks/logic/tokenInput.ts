/** State rules of the inline token input that do not need the DOM: the
 *  automatic resolution when a typed space ends a token, and taking an
 *  entry of the suggestion list. */
import type { Project } from '../../core';
import { resolveDateToken, type Language } from './dateTokens';
import { resolveProjectToken } from './projectTokens';
import { removeToken, tokenEndedBy, type Token } from './tokens';

/** The value of an inline token input: the typed text and the chips. */
export interface TokenInputValue {
  readonly text: string;
  readonly date: string | null;
  readonly projectId: string | null;
}

export const EMPTY_TOKEN_INPUT: TokenInputValue = Object.freeze({ text: '', date: null, projectId: null });

export interface ResolveContext {
  readonly lang: Language;
  readonly today: string;
  readonly projects: readonly Project[];
  /** Start index of the token the user dismissed, or null. */
  readonly dismissedStart: number | null;
}

/** After a text change: when exactly one whitespace character was typed at
 *  the caret and it ends a token that was not dismissed, the token is
 *  resolved exactly; a resolved token leaves the text and becomes the chip.
 *  Returns the new value and caret, or null when nothing resolves. */
export function resolveOnSpace(
  prev: TokenInputValue,
  text: string,
  caret: number,
  ctx: ResolveContext,
): { value: TokenInputValue; caret: number } | null {
  if (text.length !== prev.text.length + 1) return null;
  if (text.slice(0, caret - 1) + text.slice(caret) !== prev.text) return null;
  const token = tokenEndedBy(text, caret);
  if (!token || token.start === ctx.dismissedStart) return null;
  if (token.kind === 'date') {
    const date = resolveDateToken(token.query, ctx.lang, ctx.today);
    if (date === null) return null;
    const cut = removeToken(text, token);
    return { value: { ...prev, text: cut.text, date }, caret: cut.caret };
  }
  const project = resolveProjectToken(token.query, ctx.projects);
  if (!project) return null;
  const cut = removeToken(text, token);
  return { value: { ...prev, text: cut.text, projectId: project.id }, caret: cut.caret };
}

/** Takes a suggestion: the token text goes and the chip is set. */
export function takeSuggestion(
  value: TokenInputValue,
  token: Token,
  choice: { date: string } | { projectId: string },
): { value: TokenInputValue; caret: number } {
  const cut = removeToken(value.text, token);
  return { value: { ...value, text: cut.text, ...choice }, caret: cut.caret };
}
