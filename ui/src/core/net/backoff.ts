/** Timing rules of the network half, in one place. */

export const PUSH_BATCH = 200;
export const PULL_PAGE = 1000;
export const CURSOR_OVERLAP = 1000;
export const PUSH_RETRY_BASE_MS = 2000;
export const PUSH_RETRY_MAX_MS = 300_000;
export const RELOAD_RETRY_MS = 30_000;
export const STALE_AFTER_MS = 60_000;
export const CLIENT_REPORT_EVERY_MS = 86_400_000;

/** A number drawn uniformly from [0, 1). */
export type Random01 = () => number;

/** Wait before the next push after `attempts` failed ones: 2000 ms doubled
 *  per attempt, capped at 300000 ms, varied by ±20 %, capped again. */
export function pushRetryDelay(attempts: number, random: Random01): number {
  const base = Math.min(PUSH_RETRY_MAX_MS, PUSH_RETRY_BASE_MS * 2 ** Math.max(0, attempts));
  const factor = 0.8 + 0.4 * random();
  return Math.round(Math.min(PUSH_RETRY_MAX_MS, base * factor));
}
