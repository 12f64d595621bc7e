import { describe, expect, it } from 'vitest';
import { ClockExhaustedError, NodeIdError } from '../errors';
import { HybridClock, MAX_DRIFT_MS, MAX_HLC_MS, formatHlc, isHlc } from './hlc';

function fixedClock(ms: number) {
  const time = { ms };
  return { time, clock: new HybridClock('node1', () => time.ms) };
}

describe('HybridClock', () => {
  it('ticks 10001 times within one millisecond: counters 0..9999, then the next millisecond with 0', () => {
    const { clock } = fixedClock(1_700_000_000_000);
    const stamps = Array.from({ length: 10_001 }, () => clock.tick());
    expect(stamps[0]).toBe('1700000000000:0000:node1');
    expect(stamps[9999]).toBe('1700000000000:9999:node1');
    expect(stamps[10_000]).toBe('1700000000001:0000:node1');
    expect(stamps.every((s, i) => i === 0 || s > stamps[i - 1]!)).toBe(true);
  });

  it.each([
    // [wall ms, received stamp, next tick]
    { wall: 1_000_000, received: formatHlc(1_005_000, 7, 'other'), next: '0000001005000:0008:node1' },
    { wall: 1_000_000, received: formatHlc(999_000, 50, 'other'), next: '0000001000000:0000:node1' },
    { wall: 1_000_000, received: 'garbage', next: '0000001000000:0000:node1' },
    { wall: 1_000_000, received: '1005000:0007:x', next: '0000001000000:0000:node1' },
    { wall: 1_000_000, received: formatHlc(1_005_000, 7, 'UPPER'), next: '0000001000000:0000:node1' },
  ])('receive $received at wall $wall, then tick → $next', ({ wall, received, next }) => {
    const { clock } = fixedClock(wall);
    clock.receive(received);
    expect(clock.tick()).toBe(next);
  });

  it('receive 5 s ahead: the next tick keeps those milliseconds with counter + 1, even after time moves on a little', () => {
    const { time, clock } = fixedClock(2_000_000);
    clock.tick();
    clock.receive(formatHlc(2_005_000, 3, 'remote'));
    time.ms = 2_001_000;
    expect(clock.tick()).toBe('0000002005000:0004:node1');
    time.ms = 2_006_000;
    expect(clock.tick()).toBe('0000002006000:0000:node1');
  });

  it('receive of an equal millisecond takes only a greater counter', () => {
    const { clock } = fixedClock(5);
    clock.tick(); // 5:0
    clock.tick(); // 5:1
    clock.receive(formatHlc(5, 0, 'z'));
    expect(clock.tick()).toBe('0000000000005:0002:node1');
    clock.receive(formatHlc(5, 9, 'z'));
    expect(clock.tick()).toBe('0000000000005:0010:node1');
  });

  describe('far-future stamps', () => {
    const wall = 1_750_000_000_000;
    it.each([
      // [received stamp, next tick]: the clock follows up to a day ahead, never further
      { what: 'the poison stamp', received: '9999999999999:9999:z', next: formatHlc(wall, 0, 'node1') },
      { what: 'a day and 1 ms ahead', received: formatHlc(wall + MAX_DRIFT_MS + 1, 0, 'x'), next: formatHlc(wall, 0, 'node1') },
      { what: 'exactly a day ahead', received: formatHlc(wall + MAX_DRIFT_MS, 5, 'x'), next: formatHlc(wall + MAX_DRIFT_MS, 6, 'node1') },
      { what: 'an hour ahead', received: formatHlc(wall + 3_600_000, 0, 'x'), next: formatHlc(wall + 3_600_000, 1, 'node1') },
    ])('$what: next tick $next', ({ received, next }) => {
      const { clock } = fixedClock(wall);
      clock.receive(received);
      const stamp = clock.tick();
      expect(stamp).toBe(next);
      expect(isHlc(stamp)).toBe(true);
    });

    it('a stamp refused today is followed once the wall clock has come within a day of it', () => {
      const { time, clock } = fixedClock(wall);
      const ahead = formatHlc(wall + 2 * MAX_DRIFT_MS, 0, 'x');
      clock.receive(ahead);
      expect(clock.tick() < ahead).toBe(true);
      time.ms = wall + MAX_DRIFT_MS + 10;
      clock.receive(ahead);
      expect(clock.tick()).toBe(formatHlc(wall + 2 * MAX_DRIFT_MS, 1, 'node1'));
    });
  });

  describe('the 13-digit limit', () => {
    it('a wall clock beyond 13 digits stamps the largest millisecond; counters run out and then ticks fail instead of overflowing', () => {
      const { clock } = fixedClock(MAX_HLC_MS + 12_345);
      expect(clock.tick()).toBe(`${MAX_HLC_MS}:0000:node1`);
      let last = '';
      for (let i = 1; i <= 9999; i++) last = clock.tick();
      expect(last).toBe(`${MAX_HLC_MS}:9999:node1`);
      expect(() => clock.tick()).toThrow(ClockExhaustedError);
      expect(() => clock.tick()).toThrow('Uhr erschöpft');
    });

    it('counter overflow one millisecond below the limit moves to the limit, with every stamp valid', () => {
      const { clock } = fixedClock(MAX_HLC_MS - 1);
      const stamps = Array.from({ length: 10_001 }, () => clock.tick());
      expect(stamps.at(-1)).toBe(`${MAX_HLC_MS}:0000:node1`);
      expect(stamps.every(isHlc)).toBe(true);
    });

    it.each([Number.NaN, -5, Number.POSITIVE_INFINITY])('a broken time source (%s) still gives valid, increasing stamps', (t) => {
      const { clock } = fixedClock(t);
      const a = clock.tick();
      const b = clock.tick();
      expect(isHlc(a) && isHlc(b) && b > a).toBe(true);
    });
  });

  it.each(['', 'A', 'node-1', '12345678901234567', 'Ä'])('refuses node id %j', (node) => {
    expect(() => new HybridClock(node, () => 0)).toThrow(NodeIdError);
    expect(() => new HybridClock(node, () => 0)).toThrow('ungültige Geräte-ID');
  });

  it('validates stamps', () => {
    expect(isHlc('0000000000005:0002:a')).toBe(true);
    expect(isHlc('0000000000005:0002:')).toBe(false);
    expect(isHlc('000000000005:0002:a')).toBe(false);
    expect(isHlc(5)).toBe(false);
    // The empty string sorts below every stamp.
    expect('' < '0000000000000:0000:0').toBe(true);
  });
});
