import { describe, expect, it } from 'vitest';
import { FakeTime, settle } from '../core/net/testing/fakeTime';
import { stubFetch, type StubAnswer, type StubRequest } from '../core/net/testing/stubFetch';
import { assuranceLevel, mapAuthError, parseTokenAnswer } from './authApi';
import { AuthSession, parseCallback } from './session';
import { MemoryTokenStore } from './tokenStore';

const USER = { id: '0190a000-0000-7000-8000-000000000001', email: 'a@example.org' };
const jwt = (claims: Record<string, unknown>) => `h.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.s`;
const tokens = (over: Record<string, unknown> = {}) => ({
  access_token: jwt({ aal: 'aal1' }),
  refresh_token: 'r-next',
  expires_in: 3600,
  user: USER,
  ...over,
});

function setup(handler: (req: StubRequest) => StubAnswer | Promise<StubAnswer>, stored: string | null = null) {
  const time = new FakeTime();
  const stub = stubFetch(handler);
  const store = new MemoryTokenStore(stored);
  const opened: string[] = [];
  const session = new AuthSession({
    backend: { baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch },
    siteUrl: 'http://site/',
    tokens: store,
    openUrl: (u) => void opened.push(u),
    now: time.now,
    scheduler: time,
    random: (n) => new Uint8Array(n).fill(7),
    log: () => {},
  });
  return { time, stub, store, opened, session };
}

/** A service that hands out fresh tokens and has no second factor. */
const okService = (over: Record<string, unknown> = {}) => (req: StubRequest): StubAnswer => {
  if (req.path.startsWith('/auth/v1/token')) return { status: 200, json: tokens(over) };
  if (req.path === '/auth/v1/user') return { status: 200, json: { id: USER.id, factors: [] } };
  return { status: 200, json: {} };
};

describe('callback links', () => {
  it.each([
    ['qelt-widget://auth/callback?code=abc', { code: 'abc' }],
    ['qelt-widget://auth/callback/#code=abc', { code: 'abc' }],
    ['qelt-widget://auth/callback?code=q#code=f', { code: 'q' }],
    ['qelt-widget://auth/callback#error=access_denied&error_description=no', { error: 'access_denied no' }],
    ['qelt-widget://auth/other?code=abc', null],
    ['toviratask://auth/callback?code=abc', null],
    ['qelt-widget://auth/callback?state=x', null],
    ['not a url', null],
  ])('%s', (url, expected) => {
    const parsed = parseCallback(url);
    if (expected === null) expect(parsed).toBeNull();
    else expect(parsed).toMatchObject(expected);
  });

  it.each([
    ['challenge=' + 'a'.repeat(32), { kind: 'referral', challenge: 'a'.repeat(32), guest: null, ref: null }],
    ['challenge=' + 'a'.repeat(32) + '&guest=0190A000-0000-7000-8000-000000000001', { kind: 'referral', guest: '0190A000-0000-7000-8000-000000000001' }],
    ['challenge=' + 'A'.repeat(32), null],
    ['ref=0123456789abcdef', { kind: 'referral', ref: '0123456789abcdef', challenge: null }],
    ['ref=0123456789abcdef&campaign=spring', { kind: 'referral' }],
    ['campaign=spring-2026', { kind: 'campaign', campaign: 'spring-2026' }],
    ['campaign=Spring', null],
  ])('attribution %s', (q, expected) => {
    const parsed = parseCallback(`qelt-widget://auth/callback?code=c&${q}`);
    expect(parsed && 'code' in parsed ? parsed.attribution : 'none').toEqual(expected === null ? null : expect.objectContaining(expected));
  });
});

describe('auth answers', () => {
  it.each([
    [429, {}, false, 'rate_limited'],
    [500, { error_code: 'over_request_rate_limit' }, false, 'rate_limited'],
    [400, { error_code: 'flow_state_expired' }, false, 'expired'],
    [403, { msg: 'otp_expired' }, false, 'expired'],
    [400, {}, false, 'invalid_code'],
    [404, {}, false, 'invalid_code'],
    [500, {}, false, 'unknown'],
    [422, { error_code: 'mfa_verification_failed' }, true, 'invalid_code'],
    [500, { message: 'Invalid TOTP code entered' }, true, 'invalid_code'],
    [422, { error_code: 'mfa_verification_failed' }, false, 'unknown'],
  ])('status %i with %j (factor %s) maps to %s', (status, body, factor, code) => {
    expect(mapAuthError(status, body, factor)).toBe(code);
  });

  it('takes expires_at when given, else the answer time plus expires_in', () => {
    expect(parseTokenAnswer(tokens({ expires_at: 2000 }), 5)?.expiresAt).toBe(2_000_000);
    expect(parseTokenAnswer(tokens(), 5)?.expiresAt).toBe(5 + 3_600_000);
  });

  it.each([
    ['empty access token', { access_token: '' }],
    ['no refresh token', { refresh_token: undefined }],
    ['zero expires_in', { expires_in: 0 }],
    ['fractional expires_at', { expires_at: 1.5 }],
    ['user id not a uuid', { user: { id: 'x' } }],
    ['email a number', { user: { id: USER.id, email: 3 } }],
  ])('refuses a token answer with %s', (_n, over) => {
    expect(parseTokenAnswer(tokens(over), 0)).toBeUndefined();
  });

  it('reads the assurance level from the token', () => {
    expect(assuranceLevel(jwt({ aal: 'aal2' }))).toBe('aal2');
    expect(assuranceLevel(jwt({ aal: 'aal1' }))).toBe('aal1');
    expect(assuranceLevel('garbage')).toBe('aal1');
    expect(assuranceLevel('a.!!!.b')).toBe('aal1');
  });
});

describe('sign-in', () => {
  it('opens the login page with the S256 challenge and accepts the callback', async () => {
    const { session, opened, stub, store } = setup(okService());
    await session.restore();
    expect(session.getState()).toEqual({ status: 'signedOut', error: null });
    await session.signIn('en');
    expect(session.getState().status).toBe('waiting');
    expect(opened).toHaveLength(1);
    const url = new URL(opened[0]!);
    expect(url.origin + url.pathname).toBe('http://site/en/login');
    await session.handleCallback('qelt-widget://auth/callback/#code=the-code');
    expect(session.getState()).toEqual({ status: 'signedIn', email: USER.email });
    const exchange = stub.requests.find((r) => r.path === '/auth/v1/token?grant_type=pkce')!;
    expect(exchange.body).toMatchObject({ auth_code: 'the-code' });
    const verifier = (exchange.body as { code_verifier: string }).code_verifier;
    const digest = Buffer.from(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier))).toString('base64url');
    expect(url.searchParams.get('challenge')).toBe(digest);
    expect(store.peek()).toBe('r-next');
    expect(session.userId()).toBe(USER.id);
  });

  it('uses a callback at most once and ignores one without a pending sign-in', async () => {
    const { session, stub } = setup(okService());
    await session.handleCallback('qelt-widget://auth/callback?code=early');
    expect(stub.requests).toHaveLength(0);
    await session.signIn('de');
    await Promise.all([session.handleCallback('qelt-widget://auth/callback?code=c'), session.handleCallback('qelt-widget://auth/callback?code=c')]);
    expect(stub.requests.filter((r) => r.path.includes('grant_type=pkce'))).toHaveLength(1);
  });

  it.each([
    ['an error link', 'qelt-widget://auth/callback?error=access_denied', { status: 400, json: {} }, 'unknown'],
    ['an expired code', 'qelt-widget://auth/callback?code=c', { status: 400, json: { error_code: 'flow_state_expired' } }, 'expired'],
    ['no connection', 'qelt-widget://auth/callback?code=c', 'network', 'network'],
  ] as const)('%s ends signed out with its code', async (_n, link, answer, code) => {
    const { session } = setup(() => answer);
    await session.signIn('de');
    await session.handleCallback(link);
    expect(session.getState()).toEqual({ status: 'signedOut', error: code });
  });

  it('reopens the same page while waiting; after cancel a callback is ignored', async () => {
    const { session, opened, stub } = setup(okService());
    await session.signIn('de');
    await session.reopen();
    expect(opened).toHaveLength(2);
    expect(opened[1]).toBe(opened[0]);
    expect(new URL(opened[0]!).pathname).toBe('/login');
    session.cancel();
    expect(session.getState()).toEqual({ status: 'signedOut', error: null });
    await session.reopen();
    await session.handleCallback('qelt-widget://auth/callback?code=c');
    expect(opened).toHaveLength(2);
    expect(stub.requests).toHaveLength(0);
  });

  it('posts a sign-up attribution after signing in', async () => {
    const { session, stub } = setup(okService());
    await session.signIn('de');
    await session.handleCallback('qelt-widget://auth/callback?code=c&campaign=spring');
    await settle();
    expect(stub.requests.find((r) => r.path === '/rest/v1/rpc/signup_campaign_claim')?.body).toEqual({ p_campaign: 'spring' });
  });
});

describe('refresh', () => {
  it('refreshes 60 s before expiry: expires_in 3600 schedules it 3540 s after the answer', async () => {
    const { session, time, stub } = setup(okService(), 'r-stored');
    await session.restore();
    expect(session.getState().status).toBe('signedIn');
    expect(time.pending()).toEqual([3_540_000]);
    await time.advance(3_539_999);
    expect(stub.requests.filter((r) => r.path.includes('refresh_token'))).toHaveLength(1);
    await time.advance(1);
    expect(stub.requests.filter((r) => r.path.includes('refresh_token'))).toHaveLength(2);
  });

  it('refreshes at once when expires_at lies in the past', async () => {
    const { session, time } = setup(okService({ expires_at: 1000 }), 'r-stored');
    await session.restore();
    expect(time.pending()).toEqual([0]);
  });

  it.each([
    ['no connection', 'network' as const],
    ['rate limiting', { status: 429, json: {} }],
  ])('%s at start: offline, retried every 30 s with the stored token kept', async (_n, failure) => {
    let up = false;
    const { session, time, store, stub } = setup((req) => (up ? okService()(req) : failure), 'r-stored');
    await session.restore();
    expect(session.getState()).toEqual({ status: 'offline' });
    expect(store.peek()).toBe('r-stored');
    await time.advance(29_999);
    expect(stub.requests).toHaveLength(1);
    await time.advance(1);
    expect(stub.requests).toHaveLength(2);
    up = true;
    await time.advance(30_000);
    expect(session.getState().status).toBe('signedIn');
    expect((stub.requests[2]!.body as { refresh_token: string }).refresh_token).toBe('r-stored');
  });

  it('a refused refresh token signs out and empties the vault, but not as a sign-out by the user', async () => {
    const { session, store } = setup(() => ({ status: 400, json: { error_code: 'refresh_token_not_found' } }), 'r-stored');
    await session.restore();
    expect(session.getState()).toEqual({ status: 'signedOut', error: null });
    expect(store.peek()).toBeNull();
    // The local data of this user is kept for the next sign-in.
    expect(session.signedOutByUser()).toBe(false);
  });

  it('a session revoked elsewhere: the timed refresh is refused and the session ends without counting as the user’s sign-out', async () => {
    let revoked = false;
    const { session, time } = setup((req) => (revoked && req.path.includes('grant_type=refresh_token') ? { status: 400, json: { error_code: 'session_not_found' } } : okService()(req)), 'r');
    await session.restore();
    expect(session.getState().status).toBe('signedIn');
    revoked = true;
    await time.advance(3_540_000);
    expect(session.getState()).toEqual({ status: 'signedOut', error: null });
    expect(session.signedOutByUser()).toBe(false);
  });

  it('a held session stays signed in while a refresh finds no connection', async () => {
    let up = true;
    const { session, time } = setup((req) => (up ? okService()(req) : 'network'), 'r-stored');
    await session.restore();
    up = false;
    await time.advance(3_540_000);
    expect(session.getState().status).toBe('signedIn');
    expect(session.accessToken()).not.toBeNull();
    expect(time.pending()).toEqual([30_000]);
  });

  it('no answer to the factor check after a refresh: offline and retry in 30 s', async () => {
    const { session, time } = setup((req) => (req.path === '/auth/v1/user' ? 'network' : okService()(req)), 'r-stored');
    await session.restore();
    expect(session.getState()).toEqual({ status: 'offline' });
    expect(session.userId()).toBeNull();
    expect(time.pending()).toEqual([30_000]);
  });

  it.each([
    ['a server error', { status: 500, json: { message: 'boom' } }],
    ['a refused token (revoked between refresh and factor check)', { status: 401, json: { message: 'invalid JWT' } }],
  ] as const)('the factor check answering %s at start-up: offline, not loading, and the retry decides', async (_, answer) => {
    let failing = true;
    const { session, time } = setup((req) => (req.path === '/auth/v1/user' && failing ? answer : okService()(req)), 'r-stored');
    await session.restore();
    expect(session.getState()).toEqual({ status: 'offline' });
    expect(time.pending()).toEqual([30_000]);
    failing = false;
    await time.advance(30_000);
    await settle();
    expect(session.getState().status).toBe('signedIn');
  });
});

describe('second factor', () => {
  const mfaService = (verify: StubAnswer) => (req: StubRequest): StubAnswer => {
    if (req.path === '/auth/v1/user') return { status: 200, json: { factors: [{ id: 'f/1', factor_type: 'totp', status: 'verified' }] } };
    if (req.path.endsWith('/challenge')) return { status: 200, json: { id: 'ch1' } };
    if (req.path.endsWith('/verify')) return verify;
    return okService()(req);
  };

  it('asks for a code and accepts "123 456" as 123456', async () => {
    const { session, stub } = setup(mfaService({ status: 200, json: tokens({ access_token: jwt({ aal: 'aal2' }) }) }), 'r');
    await session.restore();
    expect(session.getState()).toEqual({ status: 'mfa', error: null });
    expect(session.userId()).toBeNull();
    expect(session.accessToken()).not.toBeNull();
    await session.verifyMfa('123 456');
    expect(session.getState().status).toBe('signedIn');
    const verify = stub.requests.find((r) => r.path.endsWith('/verify'))!;
    expect(verify.path).toBe('/auth/v1/factors/f%2F1/verify');
    expect(verify.body).toEqual({ challenge_id: 'ch1', code: '123456' });
  });

  it('refuses five digits without a request and maps a wrong code', async () => {
    const { session, stub } = setup(mfaService({ status: 422, json: { error_code: 'mfa_verification_failed' } }), 'r');
    await session.restore();
    const before = stub.requests.length;
    await session.verifyMfa('12345');
    expect(session.getState()).toEqual({ status: 'mfa', error: 'invalid_code' });
    expect(stub.requests).toHaveLength(before);
    await session.verifyMfa('654321');
    expect(session.getState()).toEqual({ status: 'mfa', error: 'invalid_code' });
  });
});

describe('sign-out', () => {
  it('clears the vault and signs out even without a connection', async () => {
    let up = true;
    const { session, store, time } = setup((req) => (up ? okService()(req) : 'network'), 'r');
    await session.restore();
    up = false;
    await session.signOut();
    expect(session.getState()).toEqual({ status: 'signedOut', error: null });
    expect(session.signedOutByUser()).toBe(true);
    expect(store.peek()).toBeNull();
    expect(session.accessToken()).toBeNull();
    expect(time.pending()).toEqual([]);
    // Signing in again ends it.
    up = true;
    await session.signIn('de');
    expect(session.signedOutByUser()).toBe(false);
  });

  it('a refresh answer arriving after sign-out is dropped', async () => {
    let release: (a: StubAnswer) => void = () => {};
    const { session, store } = setup(() => new Promise<StubAnswer>((r) => (release = r)), 'r');
    const restoring = session.restore();
    await settle();
    await session.signOut();
    release({ status: 200, json: tokens() });
    await restoring;
    await settle();
    expect(session.getState().status).toBe('signedOut');
    expect(store.peek()).toBeNull();
  });
});
