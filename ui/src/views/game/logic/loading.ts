/** Loading the game state and choosing what stands in place of the game.
 *
 *  A new state replaces the shown one; a failed load keeps a state already
 *  shown and otherwise leaves the failure to show. */
import { GAME_TEXT_OFFLINE, gameErrorText, type GameState } from './answers';
import { frameAddress, type GameRef } from './reference';

/** The state is loaded again this often while online. */
export const STATE_REFRESH_MS = 900_000;

export interface Loading {
  readonly state: GameState | null;
  readonly loading: boolean;
  /** Text key of the last failure; cleared by a successful load. */
  readonly error: string | null;
}

export const INITIAL_LOADING: Loading = { state: null, loading: false, error: null };

export type LoadEvent = { readonly type: 'load' } | { readonly type: 'loaded'; readonly state: GameState } | { readonly type: 'failed'; readonly error: unknown };

export function loadStep(current: Loading, event: LoadEvent): Loading {
  switch (event.type) {
    case 'load':
      return { ...current, loading: true };
    case 'loaded':
      return { state: event.state, loading: false, error: null };
    case 'failed':
      return { state: current.state, loading: false, error: gameErrorText(event.error) };
  }
}

export type Stage =
  | { readonly kind: 'placeholder'; readonly text: string; readonly retry: boolean }
  | { readonly kind: 'game'; readonly address: string; readonly gameKey: string };

/** What the view shows in place of the board: the frame for `ref` (the
 *  game the round or the week shows, see `shownRef`), or a placeholder when
 *  offline without a state, loading, without a state, or without a usable
 *  game reference. */
export function stage(loading: Loading, online: boolean, siteUrl: string, ref: GameRef | null): Stage {
  if (loading.state === null) {
    if (!online || loading.error === GAME_TEXT_OFFLINE) return { kind: 'placeholder', text: GAME_TEXT_OFFLINE, retry: false };
    if (loading.loading || loading.error === null) return { kind: 'placeholder', text: 'game.placeholder.loading', retry: false };
    return { kind: 'placeholder', text: 'game.placeholder.unavailable', retry: true };
  }
  const address = ref ? frameAddress(siteUrl, ref.game_key, ref.bundle_version) : null;
  if (!ref || !address?.ok) return { kind: 'placeholder', text: 'game.placeholder.noGame', retry: false };
  return { kind: 'game', address: address.address, gameKey: ref.game_key };
}
