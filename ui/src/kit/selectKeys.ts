/** Keyboard model of the `SelectBox`, kept free of React so every rule can be
 * tested as a table: which key opens the list where, how the active option
 * moves, when a choice is made, and the 500 ms type-ahead. */

export interface SelectOptionLike {
  label: string;
  disabled?: boolean;
}

export interface SelectKeyState {
  open: boolean;
  /** Index of the active (highlighted) option while open. */
  active: number;
  /** Type-ahead text and the time of its last key. */
  typed: string;
  typedAt: number;
}

export type SelectKeyResult = {
  state: SelectKeyState;
  /** Index chosen by this key, if any. */
  choose?: number;
  /** The key is consumed (prevent default and stop propagation). */
  handled: boolean;
};

export const TYPEAHEAD_MS = 500;
export const PAGE_STEP = 10;

export const closedState: SelectKeyState = { open: false, active: -1, typed: '', typedAt: 0 };

function enabled(options: readonly SelectOptionLike[], i: number): boolean {
  return i >= 0 && i < options.length && !options[i]!.disabled;
}

function firstEnabled(options: readonly SelectOptionLike[]): number {
  return options.findIndex((o) => !o.disabled);
}

function lastEnabled(options: readonly SelectOptionLike[]): number {
  for (let i = options.length - 1; i >= 0; i--) if (!options[i]!.disabled) return i;
  return -1;
}

/** Nearest enabled option from `from` in direction `dir`, else the nearest the
 * other way, else `fallback`. */
function seek(options: readonly SelectOptionLike[], from: number, dir: 1 | -1, fallback: number): number {
  const start = Math.min(Math.max(from, 0), options.length - 1);
  for (let i = start; i >= 0 && i < options.length; i += dir) if (enabled(options, i)) return i;
  for (let i = start; i >= 0 && i < options.length; i -= dir) if (enabled(options, i)) return i;
  return fallback;
}

function step(options: readonly SelectOptionLike[], from: number, dir: 1 | -1): number {
  for (let i = from + dir; i >= 0 && i < options.length; i += dir) if (enabled(options, i)) return i;
  return from;
}

/** Finds the option whose label starts with `text` (case-insensitive),
 * scanning all options circularly from `start`. */
function match(options: readonly SelectOptionLike[], text: string, start: number): number {
  const needle = text.toLocaleLowerCase();
  const n = options.length;
  for (let k = 0; k < n; k++) {
    const i = (((start + k) % n) + n) % n;
    if (enabled(options, i) && options[i]!.label.toLocaleLowerCase().startsWith(needle)) return i;
  }
  return -1;
}

function isPrintable(key: string): boolean {
  return key.length === 1;
}

/** Applies one key press. `chosen` is the index of the chosen value (-1 when none). */
export function selectKey(
  state: SelectKeyState,
  key: string,
  options: readonly SelectOptionLike[],
  chosen: number,
  now: number,
): SelectKeyResult {
  const pending = state.typed !== '' && now - state.typedAt < TYPEAHEAD_MS;

  if (isPrintable(key) && (key !== ' ' || pending)) {
    const typed = pending ? state.typed + key : key;
    const current = state.open ? state.active : chosen;
    const repeated = [...typed].every((c) => c.toLocaleLowerCase() === typed[0]!.toLocaleLowerCase());
    const needle = repeated ? typed[0]! : typed;
    // One letter (or the same letter again) moves on to the next option with
    // it; a longer prefix keeps the current option while it still matches.
    const found = match(options, needle, repeated ? current + 1 : Math.max(current, 0));
    const active = found >= 0 ? found : state.open ? state.active : seek(options, chosen, 1, firstEnabled(options));
    return { state: { open: true, active, typed, typedAt: now }, handled: true };
  }

  if (!state.open) {
    switch (key) {
      case 'Enter':
      case ' ':
      case 'ArrowDown':
      case 'ArrowUp': {
        const active = enabled(options, chosen) ? chosen : firstEnabled(options);
        return { state: { ...closedState, open: true, active }, handled: true };
      }
      case 'Home':
        return { state: { ...closedState, open: true, active: firstEnabled(options) }, handled: true };
      case 'End':
        return { state: { ...closedState, open: true, active: lastEnabled(options) }, handled: true };
      default:
        return { state, handled: false };
    }
  }

  const keep = (active: number): SelectKeyResult => ({ state: { ...state, active, typed: '' }, handled: true });
  switch (key) {
    case 'ArrowDown':
      return keep(step(options, state.active, 1));
    case 'ArrowUp':
      return keep(step(options, state.active, -1));
    case 'PageDown':
      return keep(seek(options, Math.min(state.active + PAGE_STEP, options.length - 1), -1, state.active));
    case 'PageUp':
      return keep(seek(options, Math.max(state.active - PAGE_STEP, 0), 1, state.active));
    case 'Home':
      return keep(firstEnabled(options));
    case 'End':
      return keep(lastEnabled(options));
    case 'Enter':
    case ' ':
      return {
        state: closedState,
        ...(enabled(options, state.active) ? { choose: state.active } : {}),
        handled: true,
      };
    case 'Escape':
      return { state: closedState, handled: true };
    case 'Tab':
      return { state: closedState, handled: false };
    default:
      return { state, handled: false };
  }
}
