import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { SortKeyError } from '../errors';
import { DIGITS, decrementInteger, incrementInteger, isValidKey, keyBetween, keysAfter, maxKey, midpoint } from './sortKey';

describe('keyBetween', () => {
  it.each([
    [null, null, 'a0'],
    ['a0', null, 'a1'],
    ['a0', 'a1', 'a0V'],
    ['a9', null, 'aA'],
    ['az', null, 'b00'],
    [null, 'a0', 'Zz'],
    ['a1', null, 'a2'],
    [null, 'a0V', 'a0'],
    ['a0V', 'a1', 'a0l'], // (31 + 62) / 2 rounds half up to 47
    ['a0', 'a0V', 'a0G'],
    ['a0', 'a0G', 'a08'],
    ['a0', 'a01', 'a00V'],
    ['Zz', 'a0', 'ZzV'],
    ['Zy', null, 'Zz'],
    [null, 'Zz', 'Zy'],
    [null, 'b00', 'az'],
    ['z' + 'z'.repeat(26), null, 'z' + 'z'.repeat(26) + 'V'],
    // Decrementing to the smallest integer must still give a valid key.
    [null, 'A00000000000000000000000001', 'A00000000000000000000000000V'],
    [null, 'A000000000000000000000000000V', 'A000000000000000000000000000G'],
  ])('between %j and %j lies %j', (a, b, expected) => {
    const key = keyBetween(a, b);
    expect(key).toBe(expected);
    expect(isValidKey(key)).toBe(true);
    if (a !== null) expect(key > a).toBe(true);
    if (b !== null) expect(key < b).toBe(true);
  });

  it.each([
    ['a00', null, 'ungültiger Sortierschlüssel a00'],
    [null, 'a00', 'ungültiger Sortierschlüssel a00'],
    ['A00000000000000000000000000', null, 'ungültiger Sortierschlüssel A00000000000000000000000000'],
    ['0a', null, 'ungültiger Sortierschlüssel 0a'],
    ['b0', null, 'ungültiger Sortierschlüssel b0'],
    ['a!', null, 'ungültiger Sortierschlüssel a!'],
    ['', null, 'ungültiger Sortierschlüssel '],
    ['a1', 'a0', 'a1 >= a0'],
    ['a1', 'a1', 'a1 >= a1'],
    [null, 'A00000000000000000000000000', 'ungültiger Sortierschlüssel A00000000000000000000000000'],
  ])('refuses %j, %j with %j', (a, b, message) => {
    expect(() => keyBetween(a, b)).toThrow(SortKeyError);
    expect(() => keyBetween(a, b)).toThrow(message);
  });

  it('says so when the key space ends', () => {
    // There is no integer part above "z" + 26 × "z"; between two keys of that
    // integer part there is always a fraction, but after it no larger integer.
    const top = 'z' + 'z'.repeat(26);
    expect(incrementInteger(top)).toBeNull();
    expect(() => keyBetween(top + '1', top + '2')).not.toThrow();
    expect(decrementInteger('A' + '0'.repeat(26))).toBeNull();
  });
});

describe('integer parts and midpoints', () => {
  it.each([
    ['a0', 'a1'],
    ['az', 'b00'],
    ['Zz', 'a0'],
    ['Yzz', 'Z0'],
    ['Z0', 'Z1'],
  ])('increment %j → %j', (x, expected) => {
    expect(incrementInteger(x)).toBe(expected);
  });

  it.each([
    ['a1', 'a0'],
    ['a0', 'Zz'],
    ['b00', 'az'],
    ['Z0', 'Yzz'],
  ])('decrement %j → %j', (x, expected) => {
    expect(decrementInteger(x)).toBe(expected);
  });

  it('fails on bad heads and lengths', () => {
    expect(() => incrementInteger('!0')).toThrow('ungültiger Schlüssel-Kopf !');
    expect(() => incrementInteger('b0')).toThrow('ungültiger Schlüssel b0');
    expect(() => midpoint('1', '0')).toThrow('1 >= 0');
    expect(() => midpoint('10', null)).toThrow('Endnull');
  });
});

describe('keysAfter and maxKey', () => {
  it('makes end-of-list keys one after another', () => {
    expect(keysAfter(null, 3)).toEqual(['a0', 'a1', 'a2']);
    expect(keysAfter('a9', 2)).toEqual(['aA', 'aB']);
  });
  it('finds the greatest valid key and skips invalid ones', () => {
    expect(maxKey(['a0', 'b00', 'a00', 'zz!', null, 'aZ'])).toBe('b00');
    expect(maxKey([])).toBeNull();
  });
});

describe('keyBetween properties', () => {
  const validKey = fc
    .tuple(
      fc.integer({ min: 0, max: 51 }),
      fc.array(fc.constantFrom(...DIGITS), { maxLength: 30 }),
      fc.array(fc.constantFrom(...DIGITS), { maxLength: 6 }),
    )
    .map(([h, digits, fraction]) => {
      const head = h < 26 ? String.fromCharCode(97 + h) : String.fromCharCode(65 + h - 26);
      const len = h < 26 ? h + 2 : 90 - (65 + h - 26) + 2;
      const int = head + [...digits, ...Array<string>(len).fill('0')].slice(0, len - 1).join('');
      let frac = fraction.join('');
      while (frac.endsWith('0')) frac = frac.slice(0, -1);
      return int + frac;
    })
    .filter((k) => isValidKey(k));

  it('returns a valid key strictly between any two ordered keys', () => {
    fc.assert(
      fc.property(fc.option(validKey, { nil: null }), fc.option(validKey, { nil: null }), (x, y) => {
        let a = x;
        let b = y;
        if (a !== null && b !== null) {
          if (a === b) return;
          if (a > b) [a, b] = [b, a];
        }
        let key: string;
        try {
          key = keyBetween(a, b);
        } catch (e) {
          // Only the documented exhaustion at the very ends may fail.
          expect((e as Error).message).toMatch(/^kein (kleinerer|größerer) Schlüssel$/);
          return;
        }
        expect(isValidKey(key)).toBe(true);
        if (a !== null) expect(key > a).toBe(true);
        if (b !== null) expect(key < b).toBe(true);
      }),
      { numRuns: 2000 },
    );
  });

  it('keeps finding room when inserting repeatedly at one place', () => {
    fc.assert(
      fc.property(fc.array(fc.boolean(), { minLength: 1, maxLength: 60 }), (sides) => {
        let lo: string | null = 'a0';
        let hi: string | null = 'a1';
        for (const left of sides) {
          const k = keyBetween(lo, hi);
          expect(isValidKey(k)).toBe(true);
          if (left) hi = k;
          else lo = k;
        }
      }),
    );
  });
});
