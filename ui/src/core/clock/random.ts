/** Source of cryptographic random bytes. The default is the platform's Web
 *  Crypto (`crypto.getRandomValues`, present in browsers and in Node); tests
 *  inject a deterministic one. */
export type RandomBytes = (length: number) => Uint8Array;

/** Fills a new array of `length` bytes from the platform's cryptographic
 *  random generator. */
export const cryptoRandomBytes: RandomBytes = (length) => {
  const out = new Uint8Array(length);
  globalThis.crypto.getRandomValues(out);
  return out;
};

/** Time source: milliseconds since 1970-01-01 UTC. */
export type Now = () => number;

export const systemNow: Now = () => Date.now();
