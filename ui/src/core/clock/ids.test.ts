import { createHash } from 'node:crypto';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { googleTasklistId, isUuid, newNodeId, recurrenceInstanceId, uuidv5, uuidv7 } from './ids';
import { sha1 } from './sha1';

describe('sha1', () => {
  it('matches the platform digest for any bytes (padding boundaries included)', () => {
    for (const len of [0, 1, 55, 56, 63, 64, 65, 119, 120, 1000]) {
      const bytes = new Uint8Array(len).map((_, i) => (i * 31 + 7) & 0xff);
      expect(Buffer.from(sha1(bytes)).toString('hex')).toBe(createHash('sha1').update(bytes).digest('hex'));
    }
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 300 }), (bytes) => {
        expect(Buffer.from(sha1(bytes)).toString('hex')).toBe(createHash('sha1').update(bytes).digest('hex'));
      }),
    );
  });
});

describe('uuidv5', () => {
  it.each([
    // Expected values computed independently (RFC 4122 reference implementation).
    ['0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b:2025-01-08', '5663b10e-4bd6-5db5-9f6c-e4713a411fba'],
    ['google_tasklist:0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b:@default', '93a1c6d5-6148-5fd7-bc1b-03f94380d238'],
    ['ä€😀', '57ed6035-6136-55d1-944b-0dfa13fa9253'],
  ])('derives %j', (name, expected) => {
    expect(uuidv5(name)).toBe(expected);
  });

  it('names the recurrence and Google list ids', () => {
    expect(recurrenceInstanceId('0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b', '2025-01-08')).toBe('5663b10e-4bd6-5db5-9f6c-e4713a411fba');
    expect(googleTasklistId('0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b', '@default')).toBe('93a1c6d5-6148-5fd7-bc1b-03f94380d238');
  });
});

describe('uuidv7', () => {
  it('puts the 48-bit milliseconds first, version 7, variant 10, random rest', () => {
    const ms = 0x0123_4567_89ab;
    const id = uuidv7(() => ms, (n) => new Uint8Array(n).fill(0xff));
    expect(id).toBe('01234567-89ab-7fff-bfff-ffffffffffff');
    const zero = uuidv7(() => ms, (n) => new Uint8Array(n));
    expect(zero).toBe('01234567-89ab-7000-8000-000000000000');
  });

  it('uses fresh random bits each time (no counter)', () => {
    const a = uuidv7(() => 1);
    const b = uuidv7(() => 1);
    expect(a).not.toBe(b);
    expect(isUuid(a)).toBe(true);
    expect(a.slice(0, 13)).toBe(b.slice(0, 13));
    expect(a[14]).toBe('7');
    expect('89ab').toContain(a[19]);
  });
});

describe('newNodeId', () => {
  it('makes 8 characters of 0-9a-z and skips biased bytes', () => {
    expect(newNodeId()).toMatch(/^[0-9a-z]{8}$/);
    // Bytes 252..255 would favour the first four digits; they are skipped.
    const bytes = [255, 254, 253, 252, 0, 1, 35, 36, 71, 10, 11, 12, 13, 14, 15, 16];
    expect(newNodeId(() => Uint8Array.from(bytes))).toBe('01z0zabc');
  });
});
