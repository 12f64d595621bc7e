import { describe, expect, it } from 'vitest';
import { NodeIdError } from '../errors';
import { HybridClock, formatHlc, isHlc } from './hlc';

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
