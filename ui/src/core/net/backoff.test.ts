import { describe, expect, it } from 'vitest';
import { pushRetryDelay } from './backoff';

describe('push retry delay', () => {
  it.each([
    // attempts before this failure, lowest and highest wait
    [0, 1600, 2400],
    [1, 3200, 4800],
    [5, 51_200, 76_800],
    [7, 204_800, 300_000],
    [8, 240_000, 300_000],
    [20, 240_000, 300_000],
    [1000, 240_000, 300_000],
  ])('after %i failures lies between %i and %i ms', (attempts, lo, hi) => {
    for (const r of [0, 0.25, 0.5, 0.999999]) {
      const d = pushRetryDelay(attempts, () => r);
      expect(d).toBeGreaterThanOrEqual(lo);
      expect(d).toBeLessThanOrEqual(hi);
      expect(Number.isInteger(d)).toBe(true);
    }
    expect(pushRetryDelay(attempts, () => 0)).toBe(lo);
  });

  it('is the plain doubling without jitter in the middle of the range', () => {
    expect([0, 1, 2, 3, 4, 5].map((a) => pushRetryDelay(a, () => 0.5))).toEqual([2000, 4000, 8000, 16_000, 32_000, 64_000]);
  });
});
