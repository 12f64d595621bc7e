/** The one-time-code second factor end to end: set-up in the settings, a
 *  later sign-in that asks for the code, and a wrong code. */
import { createHmac } from 'node:crypto';
import { afterEach, expect, it } from 'vitest';
import { MfaSetup } from '../../src/account/accountApi';
import { assuranceLevel } from '../../src/account/authApi';
import { describeBackend, device, freshEmail, signInThroughSite, type Device } from './harness';

/** RFC 6238 code (SHA-1, 30 s, 6 digits) of a base32 secret. */
function totp(secret: string, at = Date.now()): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of secret.replace(/=+$/, '').toUpperCase()) bits += alphabet.indexOf(ch).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g)!.map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(at / 1000 / 30)));
  const h = createHmac('sha1', key).update(counter).digest();
  const o = h[h.length - 1]! & 0xf;
  const n = ((h[o]! & 0x7f) << 24) | (h[o + 1]! << 16) | (h[o + 2]! << 8) | h[o + 3]!;
  return String(n % 1_000_000).padStart(6, '0');
}

const started: Device[] = [];
afterEach(() => {
  for (const d of started.splice(0)) d.stop();
});

describeBackend('second factor', () => {
  it('is set up in the settings and then asked for at the next sign-in', async () => {
    const email = freshEmail('mfa');
    const d = await device(email, { realtime: false });
    started.push(d);
    const setup = new MfaSetup(d.session.api);
    const token = () => d.session.accessToken()!;
    expect(await setup.status(token())).toEqual({ on: false, factorId: null });

    const enrolment = await setup.enable(token());
    expect(enrolment.image).toMatch(/^data:image\/svg\+xml;utf8,|^data:/);
    expect(await setup.confirm(token(), enrolment.id, '12345')).toBeNull();
    const upgraded = await setup.confirm(token(), enrolment.id, totp(enrolment.totp.secret).replace(/^(...)/, '$1 '));
    await d.session.adopt(upgraded!);
    expect(assuranceLevel(d.session.accessToken()!)).toBe('aal2');
    expect(d.session.getState().status).toBe('signedIn');
    expect((await setup.status(token())).on).toBe(true);

    await d.session.signOut();
    await signInThroughSite(d.session, d.opened, email);
    expect(d.session.getState()).toEqual({ status: 'mfa', error: null });
    expect(d.session.userId()).toBeNull();
    const wrong = String((Number(totp(enrolment.totp.secret)) + 500_000) % 1_000_000).padStart(6, '0');
    await d.session.verifyMfa(wrong);
    expect(d.session.getState()).toEqual({ status: 'mfa', error: 'invalid_code' });
    await d.session.verifyMfa(totp(enrolment.totp.secret));
    expect(d.session.getState()).toEqual({ status: 'signedIn', email });

    // A restart with the stored token stays at the higher level.
    const refreshed = await d.session.api.refresh(d.tokens.peek()!);
    expect(assuranceLevel(refreshed.accessToken)).toBe('aal2');
  });
});
