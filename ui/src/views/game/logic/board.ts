/** Texts around the board: the week's eyebrow, the game's name and
 *  introduction, and the next week's game. */
import { isoWeek } from '../../../core/calendar/weeks';
import type { GameState } from './answers';
import type { TextRef } from './unlock';

/** Looks a catalogue key up; null when the catalogue has no such text. */
export type TextLookup = (key: string) => string | null;

/** "Spiel der Woche · KW {{week}}" with the ISO week of `week_start`. */
export function eyebrow(weekStart: string): TextRef {
  return { key: 'game.eyebrow', values: { week: isoWeek(weekStart) } };
}

/** `game.names.<key>`, or the key itself for a game the catalogue does not know. */
export function gameName(key: string, lookup: TextLookup): string {
  return lookup(`game.names.${key}`) ?? key;
}

/** `game.intro.<key>`, or null for an unknown game. */
export function gameIntro(key: string, lookup: TextLookup): string | null {
  return lookup(`game.intro.${key}`);
}

/** The board's accessible name, "Spielfeld {{game}}". */
export function boardLabel(key: string, lookup: TextLookup): TextRef {
  return { key: 'game.boardLabel', values: { game: gameName(key, lookup) } };
}

/** "Ab Montag: {{game}}" while the next week's game is known. */
export function nextGame(state: Pick<GameState, 'next_game_key'>, lookup: TextLookup): TextRef | null {
  const key = state.next_game_key;
  return key ? { key: 'game.footer.next', values: { game: gameName(key, lookup) } } : null;
}
