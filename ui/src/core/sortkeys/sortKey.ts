/** Fractional sort keys over 62 digits.
 *
 * A key is an integer part (a head letter that fixes its length, then digits)
 * followed by a fraction that never ends in "0". Keys order by plain string
 * comparison and there is always room for another key between two of them.
 * "a0" is the first key. */
import { SortKeyError } from '../errors';

export const DIGITS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
export const FIRST_KEY = 'a0';
const SMALLEST_INTEGER = 'A' + '0'.repeat(26);
const KEY_CHARS = /^[A-Za-z][0-9A-Za-z]*$/;

function digitValue(ch: string): number {
  return DIGITS.indexOf(ch);
}

/** Length of the integer part that `head` announces. */
export function integerLength(head: string): number {
  if (head >= 'a' && head <= 'z') return head.charCodeAt(0) - 97 + 2;
  if (head >= 'A' && head <= 'Z') return 90 - head.charCodeAt(0) + 2;
  throw new SortKeyError(`ungültiger Schlüssel-Kopf ${head}`);
}

/** The integer part of a key. */
export function integerPart(key: string): string {
  const len = integerLength(key.charAt(0));
  if (len > key.length) throw new SortKeyError(`ungültiger Schlüssel ${key}`);
  return key.slice(0, len);
}

/** True when `key` is a valid sort key (use before trusting keys from rows). */
export function isValidKey(key: unknown): key is string {
  // Head a letter, every character one of the 62 digits.
  if (typeof key !== 'string' || !KEY_CHARS.test(key)) return false;
  const len = integerLength(key.charAt(0));
  if (key.length < len) return false;
  if (key === SMALLEST_INTEGER) return false;
  return !(key.length > len && key.endsWith('0'));
}

function checkKey(key: string): void {
  if (!isValidKey(key)) throw new SortKeyError(`ungültiger Sortierschlüssel ${key}`);
}

/** Midpoint of two fractions; `b` null is the open upper end. */
export function midpoint(a: string, b: string | null): string {
  if (b !== null && a >= b) throw new SortKeyError(`${a} >= ${b}`);
  if (a.endsWith('0') || (b !== null && b.endsWith('0'))) throw new SortKeyError('Endnull');
  if (b !== null) {
    let n = 0;
    while ((a.charAt(n) || '0') === b.charAt(n)) n++;
    if (n > 0) return b.slice(0, n) + midpoint(a.slice(n), b.slice(n));
  }
  const da = a.length > 0 ? digitValue(a.charAt(0)) : 0;
  const db = b !== null ? digitValue(b.charAt(0)) : DIGITS.length;
  if (db - da > 1) return DIGITS.charAt(Math.round((da + db) / 2));
  if (b !== null && b.length > 1) return b.slice(0, 1);
  return DIGITS.charAt(da) + midpoint(a.slice(1), null);
}

/** The next integer part, or null after the largest one. */
export function incrementInteger(x: string): string | null {
  const head = x.charAt(0);
  if (integerLength(head) !== x.length) throw new SortKeyError(`ungültiger Schlüssel ${x}`);
  const digits = x.slice(1).split('');
  let carry = true;
  for (let i = digits.length - 1; carry && i >= 0; i--) {
    const d = digitValue(digits[i]!) + 1;
    if (d === DIGITS.length) {
      digits[i] = '0';
    } else {
      digits[i] = DIGITS.charAt(d);
      carry = false;
    }
  }
  if (!carry) return head + digits.join('');
  if (head === 'Z') return 'a0';
  if (head === 'z') return null;
  const next = String.fromCharCode(head.charCodeAt(0) + 1);
  if (next > 'a') digits.push('0');
  else digits.pop();
  return next + digits.join('');
}

/** The previous integer part, or null before the smallest one. */
export function decrementInteger(x: string): string | null {
  const head = x.charAt(0);
  if (integerLength(head) !== x.length) throw new SortKeyError(`ungültiger Schlüssel ${x}`);
  const digits = x.slice(1).split('');
  let borrow = true;
  for (let i = digits.length - 1; borrow && i >= 0; i--) {
    const d = digitValue(digits[i]!) - 1;
    if (d === -1) {
      digits[i] = 'z';
    } else {
      digits[i] = DIGITS.charAt(d);
      borrow = false;
    }
  }
  if (!borrow) return head + digits.join('');
  if (head === 'a') return 'Zz';
  if (head === 'A') return null;
  const prev = String.fromCharCode(head.charCodeAt(0) - 1);
  if (prev < 'Z') digits.push('z');
  else digits.pop();
  return prev + digits.join('');
}

/** A valid key strictly between `a` and `b` (null = open end). Throws
 *  `SortKeyError` for invalid keys, a >= b, or when no key is left. */
export function keyBetween(a: string | null, b: string | null): string {
  if (a !== null) checkKey(a);
  if (b !== null) checkKey(b);
  if (a !== null && b !== null && a >= b) throw new SortKeyError(`${a} >= ${b}`);
  if (a === null) {
    if (b === null) return FIRST_KEY;
    const ib = integerPart(b);
    const fb = b.slice(ib.length);
    if (ib === SMALLEST_INTEGER) return ib + midpoint('', fb);
    if (ib.length < b.length) return ib;
    const dec = decrementInteger(ib);
    if (dec === null) throw new SortKeyError('kein kleinerer Schlüssel');
    // The smallest integer alone is not a valid key; give it a fraction.
    if (dec === SMALLEST_INTEGER) return dec + midpoint('', null);
    return dec;
  }
  const ia = integerPart(a);
  const fa = a.slice(ia.length);
  if (b === null) {
    const inc = incrementInteger(ia);
    return inc === null ? ia + midpoint(fa, null) : inc;
  }
  const ib = integerPart(b);
  const fb = b.slice(ib.length);
  if (ia === ib) return ia + midpoint(fa, fb);
  const inc = incrementInteger(ia);
  if (inc === null) throw new SortKeyError('kein größerer Schlüssel');
  if (inc < b) return inc;
  return ia + midpoint(fa, null);
}

/** `n` keys after `lower` (null: an empty sequence), each after the previous:
 *  "a0", "a1", "a2", … for an empty sequence. */
export function keysAfter(lower: string | null, n: number): string[] {
  const out: string[] = [];
  let prev = lower;
  for (let i = 0; i < n; i++) {
    prev = keyBetween(prev, null);
    out.push(prev);
  }
  return out;
}

/** The greatest valid key among `keys` (invalid ones are skipped), or null. */
export function maxKey(keys: Iterable<unknown>): string | null {
  let best: string | null = null;
  for (const k of keys) if (isValidKey(k) && (best === null || k > best)) best = k;
  return best;
}
