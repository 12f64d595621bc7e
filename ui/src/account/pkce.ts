/** Proof key for the browser sign-in: a verifier of 32 random bytes and its
 *  SHA-256 challenge, both base64url without padding. */

export type RandomBytes = (n: number) => Uint8Array;

export const cryptoBytes: RandomBytes = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));

export function base64url(bytes: Uint8Array): string {
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function challengeFor(verifier: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export async function makeProofKey(random: RandomBytes = cryptoBytes): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64url(random(32));
  return { verifier, challenge: await challengeFor(verifier) };
}
