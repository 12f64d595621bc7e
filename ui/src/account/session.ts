/** AuthSession: browser sign-in with a proof key, the callback deep link,
 *  refresh a minute before expiry, offline and rate-limit retry, the
 *  one-time-code second factor and sign-out. The refresh token is the only
 *  thing kept, in the token store; the DataController follows `userId`. */
import { systemScheduler, type Scheduler } from '../core/util/scheduler';
import { AuthApi, AuthError, assuranceLevel, type AuthErrorCode, type SessionRecord } from './authApi';
import { claimAttribution, parseAttribution, type Attribution } from './accountApi';
import { cryptoBytes, makeProofKey, type RandomBytes } from './pkce';
import type { BackendConfig } from './request';
import type { TokenStore } from './tokenStore';

export const CALLBACK_URL = 'qelt-widget://auth/callback';
export const REFRESH_LEAD_MS = 60_000;
export const AUTH_RETRY_MS = 30_000;

export type AuthState =
  | { readonly status: 'loading' }
  | { readonly status: 'signedOut'; readonly error: AuthErrorCode | null }
  | { readonly status: 'waiting'; readonly loginUrl: string }
  | { readonly status: 'offline' }
  | { readonly status: 'mfa'; readonly error: AuthErrorCode | null }
  | { readonly status: 'signedIn'; readonly email: string | null };

export interface AuthSessionOptions {
  readonly backend: BackendConfig;
  /** Base URL of the product web site (sign-in page). */
  readonly siteUrl: string;
  readonly tokens: TokenStore;
  /** Shows a URL in the default browser. */
  readonly openUrl: (url: string) => void | Promise<void>;
  /** Subscribes to "auth:callback" deep links; returns the unsubscribe function. */
  readonly onCallback?: (handler: (url: string) => void) => () => void;
  readonly now?: () => number;
  readonly scheduler?: Scheduler;
  readonly random?: RandomBytes;
  readonly log?: (message: string, error?: unknown) => void;
}

const LOADING: AuthState = Object.freeze({ status: 'loading' });

export class AuthSession {
  readonly api: AuthApi;
  private readonly options: AuthSessionOptions;
  private readonly now: () => number;
  private readonly scheduler: Scheduler;
  private readonly log: (message: string, error?: unknown) => void;
  private state: AuthState = LOADING;
  private readonly listeners = new Set<() => void>();
  private session: SessionRecord | null = null;
  private verifier: string | null = null;
  private loginUrl: string | null = null;
  private factorId: string | null = null;
  private timer: unknown = null;
  /** Set by `signOut` until the next state: the local data may be wiped. */
  private byUser = false;
  /** Grows whenever the session is dropped or replaced, so answers of older
   *  requests are recognised and ignored. */
  private epoch = 0;

  constructor(options: AuthSessionOptions) {
    this.options = options;
    this.now = options.now ?? Date.now;
    this.scheduler = options.scheduler ?? systemScheduler;
    this.log = options.log ?? ((m, e) => console.warn(m, e));
    this.api = new AuthApi(options.backend, this.now);
  }

  getState(): AuthState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The access token whenever a session is held (also while `mfa`). */
  accessToken(): string | null {
    return this.session?.accessToken ?? null;
  }

  /** The user id, only while signed in. */
  userId(): string | null {
    return this.state.status === 'signedIn' && this.session ? this.session.user.id : null;
  }

  /** True while signed out because the user asked to (`signOut`), not
   *  because the session ended otherwise (for example a refused refresh):
   *  only then may the local data of the last user be wiped. */
  signedOutByUser(): boolean {
    return this.state.status === 'signedOut' && this.byUser;
  }

  /** The session record (second-factor set-up needs the tokens). */
  current(): SessionRecord | null {
    return this.session;
  }

  /** Listens for callbacks and restores the stored session; returns stop. */
  start(): () => void {
    const unlisten = this.options.onCallback?.((url) => void this.handleCallback(url)) ?? (() => {});
    void this.restore();
    return () => {
      unlisten();
      this.cancelTimer();
    };
  }

  /** Tries the stored refresh token; none gives `signedOut`. */
  async restore(): Promise<void> {
    let token: string | null = null;
    try {
      token = await this.options.tokens.get();
    } catch (e) {
      this.log('Anmeldung: Tresor nicht lesbar', e);
    }
    if (!token) {
      if (this.state.status === 'loading') this.publish({ status: 'signedOut', error: null });
      return;
    }
    await this.refreshWith(token, this.epoch);
  }

  /** Starts a browser sign-in: publishes `waiting` and opens the login page. */
  async signIn(locale: string): Promise<void> {
    const { verifier, challenge } = await makeProofKey(this.options.random ?? cryptoBytes);
    const site = this.options.siteUrl.replace(/\/+$/, '');
    this.verifier = verifier;
    this.loginUrl = `${site}${locale === 'en' ? '/en' : ''}/login?challenge=${encodeURIComponent(challenge)}`;
    this.publish({ status: 'waiting', loginUrl: this.loginUrl });
    await this.open(this.loginUrl);
  }

  /** Opens the login page again while waiting. */
  async reopen(): Promise<void> {
    if (this.state.status === 'waiting' && this.loginUrl) await this.open(this.loginUrl);
  }

  /** Gives up the pending sign-in. */
  cancel(): void {
    this.verifier = null;
    this.loginUrl = null;
    this.publish({ status: 'signedOut', error: null });
  }

  /** Handles a callback deep link. Links to other addresses, links without a
   *  code or error, and links with no pending sign-in are ignored. */
  async handleCallback(urlText: string): Promise<void> {
    const parsed = parseCallback(urlText);
    if (!parsed) return;
    if (this.state.status !== 'waiting' || !this.verifier) return;
    // Consumed before any await: a duplicated link cannot exchange twice.
    const verifier = this.verifier;
    this.verifier = null;
    this.loginUrl = null;
    if ('error' in parsed) {
      this.publish({ status: 'signedOut', error: 'unknown' });
      return;
    }
    const epoch = ++this.epoch;
    let record: SessionRecord;
    try {
      record = await this.api.exchangeCode(parsed.code, verifier);
    } catch (e) {
      if (epoch !== this.epoch) return;
      this.publish({ status: 'signedOut', error: e instanceof AuthError ? e.code : 'unknown' });
      return;
    }
    if (epoch !== this.epoch) return;
    try {
      await this.accept(record, epoch);
    } catch (e) {
      if (epoch !== this.epoch) return;
      this.log('Anmeldung fehlgeschlagen', e);
      this.drop();
      this.publish({ status: 'signedOut', error: e instanceof AuthError ? e.code : 'unknown' });
      return;
    }
    if (epoch === this.epoch && this.getState().status === 'signedIn' && parsed.attribution) {
      const token = this.session?.accessToken;
      if (token) void claimAttribution(this.options.backend, token, parsed.attribution).catch(() => {});
    }
  }

  /** Checks a one-time code in the `mfa` state. */
  async verifyMfa(input: string): Promise<void> {
    const session = this.session;
    const factorId = this.factorId;
    if (this.state.status !== 'mfa' || !session || !factorId) return;
    const code = input.replace(/\s+/g, '');
    if (!/^[0-9]{6}$/.test(code)) {
      this.publish({ status: 'mfa', error: 'invalid_code' });
      return;
    }
    const epoch = this.epoch;
    try {
      const challengeId = await this.api.challenge(session.accessToken, factorId);
      if (epoch !== this.epoch) return;
      const record = await this.api.verify(session.accessToken, factorId, challengeId, code);
      if (epoch !== this.epoch) return;
      await this.accept(record, ++this.epoch);
    } catch (e) {
      if (this.session !== session) return;
      this.publish({ status: 'mfa', error: e instanceof AuthError ? e.code : 'unknown' });
    }
  }

  /** Takes a session record from outside (after enrolling a second factor). */
  async adopt(record: SessionRecord): Promise<void> {
    await this.accept(record, ++this.epoch);
  }

  /** Forgets the session and the stored token at once, then tells the
   *  service (its answer is ignored, so this works offline too). */
  async signOut(): Promise<void> {
    const token = this.session?.accessToken ?? null;
    this.drop();
    this.verifier = null;
    this.loginUrl = null;
    try {
      await this.options.tokens.clear();
    } catch (e) {
      this.log('Anmeldung: Tresor nicht geleert', e);
    }
    this.publish({ status: 'signedOut', error: null }, true);
    if (token) await this.api.logout(token).catch(() => {});
  }

  /** Keeps a new session: store the refresh token first, schedule its
   *  refresh, then decide between `mfa` and `signedIn`. */
  private async accept(record: SessionRecord, epoch: number): Promise<void> {
    try {
      await this.options.tokens.set(record.refreshToken);
    } catch (e) {
      this.log('Anmeldung: Tresor nicht beschreibbar', e);
    }
    if (epoch !== this.epoch) return;
    this.session = record;
    this.factorId = null;
    this.schedule(Math.max(0, record.expiresAt - this.now() - REFRESH_LEAD_MS), record.refreshToken);
    if (assuranceLevel(record.accessToken) !== 'aal2') {
      let factors;
      try {
        factors = await this.api.listFactors(record.accessToken);
      } catch (e) {
        if (epoch !== this.epoch) return;
        if (e instanceof AuthError && e.code === 'network') {
          this.publish({ status: 'offline' });
          this.schedule(AUTH_RETRY_MS, record.refreshToken);
          return;
        }
        throw e;
      }
      if (epoch !== this.epoch) return;
      const totp = factors.find((f) => f.factor_type === 'totp' && f.status === 'verified');
      if (totp) {
        this.factorId = totp.id;
        this.publish({ status: 'mfa', error: null });
        return;
      }
    }
    this.publish({ status: 'signedIn', email: record.user.email });
  }

  private async refreshWith(refreshToken: string, epoch: number): Promise<void> {
    let record: SessionRecord;
    try {
      record = await this.api.refresh(refreshToken);
    } catch (e) {
      if (epoch !== this.epoch) return;
      const code = e instanceof AuthError ? e.code : 'unknown';
      if (code === 'network' || code === 'rate_limited') {
        // A held session stays usable until its token runs out.
        if (!this.session) this.publish({ status: 'offline' });
        this.schedule(AUTH_RETRY_MS, refreshToken);
        return;
      }
      this.drop();
      try {
        await this.options.tokens.clear();
      } catch (err) {
        this.log('Anmeldung: Tresor nicht geleert', err);
      }
      this.publish({ status: 'signedOut', error: null });
      return;
    }
    if (epoch !== this.epoch) return;
    const next = ++this.epoch;
    try {
      await this.accept(record, next);
    } catch (e) {
      // The factor list failed with an answer: keep the session and try again.
      // A restore that has nothing to show yet says offline meanwhile rather
      // than staying on "loading" until the retry.
      if (next !== this.epoch) return;
      this.log('Anmeldung: Faktoren nicht lesbar', e);
      if (this.state.status === 'loading') this.publish({ status: 'offline' });
      this.schedule(AUTH_RETRY_MS, record.refreshToken);
    }
  }

  private schedule(ms: number, refreshToken: string): void {
    this.cancelTimer();
    const epoch = this.epoch;
    this.timer = this.scheduler.setTimeout(() => {
      this.timer = null;
      void this.refreshWith(refreshToken, epoch);
    }, ms);
  }

  private cancelTimer(): void {
    if (this.timer !== null) {
      this.scheduler.clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private drop(): void {
    this.epoch++;
    this.session = null;
    this.factorId = null;
    this.cancelTimer();
  }

  private async open(url: string): Promise<void> {
    try {
      await this.options.openUrl(url);
    } catch (e) {
      this.log('Anmeldeseite nicht geöffnet', e);
    }
  }

  private publish(state: AuthState, byUser = false): void {
    this.byUser = byUser;
    this.state = Object.freeze(state);
    for (const l of [...this.listeners]) {
      try {
        l();
      } catch (e) {
        this.log('Listener fehlgeschlagen', e);
      }
    }
  }
}

export type ParsedCallback = { code: string; attribution: Attribution | null } | { error: string };

/** Reads a callback link: same scheme, host and path as the callback URL
 *  (a trailing "/" allowed), parameters from query and fragment (the query
 *  wins). Null when the link is not for us or carries neither code nor error. */
export function parseCallback(urlText: string): ParsedCallback | null {
  let url: URL;
  let expected: URL;
  try {
    url = new URL(urlText);
    expected = new URL(CALLBACK_URL);
  } catch {
    return null;
  }
  const path = (p: string) => p.replace(/\/$/, '');
  if (url.protocol !== expected.protocol || url.host !== expected.host || path(url.pathname) !== path(expected.pathname)) return null;
  const params = new URLSearchParams(url.hash.replace(/^#/, ''));
  for (const [k, v] of url.searchParams) params.set(k, v);
  const code = params.get('code');
  if (code) return { code, attribution: parseAttribution(url.searchParams) };
  const error = ['error_code', 'error', 'error_description']
    .map((k) => params.get(k))
    .filter((v): v is string => !!v)
    .join(' ');
  return error ? { error } : null;
}
