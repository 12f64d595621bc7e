/** Keys and on-screen buttons that steer the game in the frame. */
import type { InputKey } from './protocol';

export type Direction = Exclude<InputKey, 'action'>;

const KEYS: Readonly<Record<string, Direction>> = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  w: 'up',
  a: 'left',
  s: 'down',
  d: 'right',
};

/** The direction of a keyboard key (`KeyboardEvent.key`): the arrow keys and
 *  W, A, S, D in either case. Everything else, the space bar included, is
 *  left to the frame. */
export function directionOfKey(key: string): Direction | null {
  return KEYS[key] ?? KEYS[key.length === 1 ? key.toLowerCase() : key] ?? null;
}

/** How long a keyboard activation of an on-screen button keeps it pressed. */
export const BUTTON_TAP_MS = 150;

/** The on-screen buttons of a game, in their order. */
export function controlsFor(gameKey: string): readonly Direction[] {
  return gameKey === 'inbox-breakout' ? ['left', 'right'] : ['up', 'left', 'down', 'right'];
}
