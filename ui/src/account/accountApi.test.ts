import { describe, expect, it } from 'vitest';
import { stubFetch, type StubAnswer } from '../core/net/testing/stubFetch';
import { AccountApi, exportFile, MfaSetup, qrImage } from './accountApi';
import { AuthApi } from './authApi';
import { callbackEvents } from './hostAccount';
import { HostTokenStore } from './tokenStore';

const api = (answer: StubAnswer) => {
  const stub = stubFetch(() => answer);
  return { stub, api: new AccountApi({ baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch }) };
};

describe('account requests', () => {
  it.each([
    [{ status: 200, json: { status: 'scheduled', dueAt: '2027-01-01T00:00:00Z' } }, { status: 'scheduled', dueAt: '2027-01-01T00:00:00Z' }],
    [{ status: 200, json: { status: 'canceled' } }, { status: 'canceled' }],
    [{ status: 200, json: { status: 'none' } }, { status: 'none' }],
    [{ status: 200, json: { status: 'scheduled' } }, { name: 'AccountError', message: 'account_502' }],
    [{ status: 403, json: {} }, { name: 'AccountError', message: 'account_403' }],
    ['network' as const, { name: 'AccountError', status: 0 }],
  ])('deletion answer %#', async (answer, expected) => {
    const { api: a, stub } = api(answer);
    const result = await a.requestDeletion('tok').catch((e: unknown) => e);
    expect(result).toMatchObject(expected);
    expect(stub.requests[0]).toMatchObject({ method: 'POST', path: '/functions/v1/account-delete', body: { action: 'request' } });
    expect(stub.requests[0]!.headers).toMatchObject({ apikey: 'k', authorization: 'Bearer tok', 'content-type': 'application/json' });
  });

  it('reads the pending deletion as the first row or none', async () => {
    expect(await api({ status: 200, json: [] }).api.pendingDeletion('t')).toBeNull();
    expect(await api({ status: 200, json: [{ due_at: 'd', requested_at: 'r' }] }).api.pendingDeletion('t')).toEqual({ due_at: 'd', requested_at: 'r' });
    await expect(api({ status: 200, json: {} }).api.pendingDeletion('t')).rejects.toMatchObject({ status: 502 });
  });

  it('writes the export as two-space JSON with a final line break, named by the UTC date', () => {
    expect(exportFile({ a: [1] }, Date.UTC(2026, 11, 31, 23, 30))).toEqual({ fileName: 'tovira-export-2026-12-31.json', text: '{\n  "a": [\n    1\n  ]\n}\n' });
  });

  it('shows a QR code as an image address', () => {
    expect(qrImage('data:image/png;base64,AAA')).toBe('data:image/png;base64,AAA');
    expect(qrImage('<svg a="b"/>')).toBe('data:image/svg+xml;utf8,%3Csvg%20a%3D%22b%22%2F%3E');
  });

  it('enabling the second factor removes unfinished ones first', async () => {
    const stub = stubFetch((r) => {
      if (r.path === '/auth/v1/user')
        return { status: 200, json: { factors: [{ id: 'old', factor_type: 'totp', status: 'unverified' }, { id: 'ok', factor_type: 'totp', status: 'verified' }] } };
      if (r.method === 'POST' && r.path === '/auth/v1/factors') return { status: 200, json: { id: 'new', totp: { qr_code: '<svg/>', secret: 'S', uri: 'otpauth://x' } } };
      return { status: 200, json: {} };
    });
    const setup = new MfaSetup(new AuthApi({ baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch }, () => 0));
    const e = await setup.enable('t');
    expect(stub.requests.map((r) => `${r.method} ${r.path}`)).toEqual(['GET /auth/v1/user', 'DELETE /auth/v1/factors/old', 'POST /auth/v1/factors']);
    expect(stub.requests[2]!.body).toEqual({ factor_type: 'totp', friendly_name: 'Tovira', issuer: 'Tovira' });
    expect(e.image.startsWith('data:image/svg+xml;utf8,')).toBe(true);
  });
});

describe('host wiring', () => {
  it('keeps the refresh token in the host vault', async () => {
    const calls: [string, unknown][] = [];
    const store = new HostTokenStore(async (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === 'auth_token_get' ? null : undefined;
    });
    expect(await store.get()).toBeNull();
    await store.set('r1');
    await store.clear();
    expect(calls).toEqual([
      ['auth_token_get', {}],
      ['auth_token_set', { token: 'r1' }],
      ['auth_token_clear', {}],
    ]);
  });

  it('passes text callback payloads on and ends the subscription when stopped early', async () => {
    let handler: (p: unknown) => void = () => {};
    let ended = 0;
    const subscribe = callbackEvents({
      invoke: async () => null,
      listen: async (_e, h) => {
        handler = h;
        return () => void ended++;
      },
    });
    const seen: string[] = [];
    const stop = subscribe((u) => seen.push(u));
    handler('qelt-widget://auth/callback?code=x');
    handler({ not: 'text' });
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(ended).toBe(1);
    handler('qelt-widget://auth/callback?code=late');
    expect(seen).toEqual(['qelt-widget://auth/callback?code=x']);
  });
});
