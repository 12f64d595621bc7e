/** Identifiers the client makes: version-7 UUIDs for new rows and mutations,
 *  version-5 UUIDs for rows every device must derive alike, and node ids for
 *  the hybrid clock. */
import { cryptoRandomBytes, systemNow, type Now, type RandomBytes } from './random';
import { sha1 } from './sha1';

/** Namespace of every derived (version-5) id of this product. */
export const ID_NAMESPACE = '6b3f1c9e-2d4a-5e8f-9a1b-7c2d3e4f5a6b';

const UUID_RE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** True for text in the 8-4-4-4-12 hexadecimal UUID form (either case). */
export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && value.length === 36 && UUID_RE.test(value);
}

const HEX: string[] = [];
for (let i = 0; i < 256; i++) HEX.push(i.toString(16).padStart(2, '0'));

function format(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < 16; i++) {
    if (i === 4 || i === 6 || i === 8 || i === 10) s += '-';
    s += HEX[bytes[i]!];
  }
  return s;
}

function parse(uuid: string): Uint8Array {
  const hex = uuid.replace(/-/g, '');
  const out = new Uint8Array(16);
  for (let i = 0; i < 16; i++) out[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return out;
}

/** A new version-7 UUID: 48-bit big-endian milliseconds of `now`, then
 *  cryptographic random bits (no counter within a millisecond). Use for every
 *  row and mutation the client creates. */
export function uuidv7(now: Now = systemNow, random: RandomBytes = cryptoRandomBytes): string {
  const bytes = random(16).slice(0, 16);
  const ms = Math.max(0, Math.floor(now()));
  // 48 bits do not fit a 32-bit shift, so split into high 16 and low 32 bits.
  const high = Math.floor(ms / 0x100000000) & 0xffff;
  const low = ms >>> 0;
  bytes[0] = high >>> 8;
  bytes[1] = high & 0xff;
  bytes[2] = low >>> 24;
  bytes[3] = (low >>> 16) & 0xff;
  bytes[4] = (low >>> 8) & 0xff;
  bytes[5] = low & 0xff;
  bytes[6] = (bytes[6]! & 0x0f) | 0x70;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return format(bytes);
}

/** The version-5 UUID (SHA-1, name based) of `name` in `namespace`. Every
 *  device derives the same id for the same name. */
export function uuidv5(name: string, namespace: string = ID_NAMESPACE): string {
  const ns = parse(namespace);
  const nameBytes = new TextEncoder().encode(name);
  const input = new Uint8Array(16 + nameBytes.length);
  input.set(ns);
  input.set(nameBytes, 16);
  const bytes = sha1(input).slice(0, 16);
  bytes[6] = (bytes[6]! & 0x0f) | 0x50;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return format(bytes);
}

/** Id of the next instance of a recurring series due on `nextDate`. */
export function recurrenceInstanceId(originId: string, nextDate: string): string {
  return uuidv5(`${originId}:${nextDate}`);
}

/** Id of the local list that mirrors a Google task list. */
export function googleTasklistId(userId: string, googleListId: string): string {
  return uuidv5(`google_tasklist:${userId}:${googleListId}`);
}

const NODE_DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz';

/** A fresh node id: 8 characters drawn uniformly from 0-9 and a-z. */
export function newNodeId(random: RandomBytes = cryptoRandomBytes): string {
  let id = '';
  while (id.length < 8) {
    for (const b of random(16)) {
      // 252 = 7 × 36: dropping larger bytes keeps every character equally likely.
      if (b < 252 && id.length < 8) id += NODE_DIGITS[b % 36];
    }
  }
  return id;
}
