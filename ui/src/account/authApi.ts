/** Requests to the authentication service: code exchange, refresh, sign-out
 *  and the one-time-code second factor. Failures are `AuthError`s carrying
 *  one of the session's error codes and the HTTP status where there was one. */
import { isRecord, send, type BackendConfig, type RequestOptions } from './request';

export type AuthErrorCode = 'network' | 'rate_limited' | 'expired' | 'invalid_code' | 'unknown';

export class AuthError extends Error {
  readonly code: AuthErrorCode;
  /** HTTP status, or null when no response arrived. */
  readonly status: number | null;
  constructor(code: AuthErrorCode, status: number | null) {
    super(code);
    this.name = 'AuthError';
    this.code = code;
    this.status = status;
  }
}

export interface SessionRecord {
  readonly accessToken: string;
  readonly refreshToken: string;
  /** Milliseconds since the epoch. */
  readonly expiresAt: number;
  readonly user: { readonly id: string; readonly email: string | null };
}

export interface Factor {
  readonly id: string;
  readonly factor_type: string;
  readonly status: 'verified' | 'unverified';
  readonly friendly_name?: string;
}

export interface Enrolment {
  readonly id: string;
  readonly totp: { readonly qr_code: string; readonly secret: string; readonly uri: string };
}

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** Maps a failed answer to an error code. Factor requests recognise a
 *  refused one-time code first. */
export function mapAuthError(status: number, body: unknown, factorRequest = false): AuthErrorCode {
  const texts: string[] = [];
  if (isRecord(body)) {
    for (const key of ['msg', 'message', 'error_code', 'error', 'error_description']) {
      const v = body[key];
      if (typeof v === 'string' && v !== '') texts.push(v);
    }
  }
  const text = texts.join(' ');
  if (factorRequest && (text.includes('mfa_verification_failed') || text.includes('Invalid TOTP'))) return 'invalid_code';
  if (status === 429 || text.includes('rate_limit')) return 'rate_limited';
  if (text.includes('flow_state_expired') || text.includes('otp_expired')) return 'expired';
  if (status === 400 || status === 403 || status === 404) return 'invalid_code';
  return 'unknown';
}

const positiveInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v > 0;

/** Checks a token answer and turns it into a session record; undefined for
 *  any other shape. `now` is the time of the answer. */
export function parseTokenAnswer(json: unknown, now: number): SessionRecord | undefined {
  if (!isRecord(json)) return undefined;
  const { access_token, refresh_token, expires_in, expires_at, user } = json;
  if (typeof access_token !== 'string' || access_token === '') return undefined;
  if (typeof refresh_token !== 'string' || refresh_token === '') return undefined;
  if (!positiveInt(expires_in)) return undefined;
  if (expires_at !== undefined && !positiveInt(expires_at)) return undefined;
  if (!isRecord(user) || typeof user.id !== 'string' || !UUID_RE.test(user.id)) return undefined;
  const email = user.email;
  if (email !== undefined && email !== null && typeof email !== 'string') return undefined;
  return {
    accessToken: access_token,
    refreshToken: refresh_token,
    expiresAt: expires_at !== undefined ? expires_at * 1000 : now + expires_in * 1000,
    user: { id: user.id, email: typeof email === 'string' ? email : null },
  };
}

/** The assurance level of an access token: "aal2" only when its payload
 *  says so; a token that does not decode counts as the first level. */
export function assuranceLevel(accessToken: string): 'aal1' | 'aal2' {
  const part = accessToken.split('.')[1];
  if (!part) return 'aal1';
  try {
    const b64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const json: unknown = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))));
    return isRecord(json) && json.aal === 'aal2' ? 'aal2' : 'aal1';
  } catch {
    return 'aal1';
  }
}

export class AuthApi {
  constructor(
    readonly config: BackendConfig,
    private readonly now: () => number,
  ) {}

  exchangeCode(code: string, verifier: string): Promise<SessionRecord> {
    return this.tokenRequest('/auth/v1/token?grant_type=pkce', { auth_code: code, code_verifier: verifier });
  }

  refresh(refreshToken: string): Promise<SessionRecord> {
    return this.tokenRequest('/auth/v1/token?grant_type=refresh_token', { refresh_token: refreshToken });
  }

  /** Ends the session at the service; the answer is ignored. */
  async logout(accessToken: string): Promise<void> {
    await this.call({ method: 'POST', path: '/auth/v1/logout?scope=local', token: accessToken, body: {} }, false);
  }

  async listFactors(accessToken: string): Promise<Factor[]> {
    const json = await this.call({ path: '/auth/v1/user', token: accessToken }, false);
    if (!isRecord(json)) throw new AuthError('unknown', 502);
    const list = json.factors;
    if (list === null || list === undefined) return [];
    if (!Array.isArray(list)) throw new AuthError('unknown', 502);
    const out: Factor[] = [];
    for (const f of list) {
      if (!isRecord(f) || typeof f.id !== 'string' || typeof f.factor_type !== 'string') continue;
      if (f.status !== 'verified' && f.status !== 'unverified') continue;
      out.push({
        id: f.id,
        factor_type: f.factor_type,
        status: f.status,
        ...(typeof f.friendly_name === 'string' ? { friendly_name: f.friendly_name } : {}),
      });
    }
    return out;
  }

  async enroll(accessToken: string, friendlyName: string, issuer?: string): Promise<Enrolment> {
    const body: Record<string, string> = { factor_type: 'totp', friendly_name: friendlyName };
    if (issuer !== undefined) body.issuer = issuer;
    const json = await this.call({ method: 'POST', path: '/auth/v1/factors', token: accessToken, body }, true);
    if (!isRecord(json) || typeof json.id !== 'string' || !isRecord(json.totp)) throw new AuthError('unknown', 502);
    const { qr_code, secret, uri } = json.totp;
    if (typeof qr_code !== 'string' || typeof secret !== 'string' || typeof uri !== 'string') throw new AuthError('unknown', 502);
    return { id: json.id, totp: { qr_code, secret, uri } };
  }

  async challenge(accessToken: string, factorId: string): Promise<string> {
    const json = await this.call({ method: 'POST', path: `/auth/v1/factors/${encodeURIComponent(factorId)}/challenge`, token: accessToken, body: {} }, true);
    if (!isRecord(json) || typeof json.id !== 'string') throw new AuthError('unknown', 502);
    return json.id;
  }

  async verify(accessToken: string, factorId: string, challengeId: string, code: string): Promise<SessionRecord> {
    const json = await this.call(
      { method: 'POST', path: `/auth/v1/factors/${encodeURIComponent(factorId)}/verify`, token: accessToken, body: { challenge_id: challengeId, code } },
      true,
    );
    const rec = parseTokenAnswer(json, this.now());
    if (!rec) throw new AuthError('unknown', 502);
    return rec;
  }

  async removeFactor(accessToken: string, factorId: string): Promise<void> {
    await this.call({ method: 'DELETE', path: `/auth/v1/factors/${encodeURIComponent(factorId)}`, token: accessToken }, true);
  }

  private async tokenRequest(path: string, body: Record<string, string>): Promise<SessionRecord> {
    const json = await this.call({ method: 'POST', path, body }, false);
    const rec = parseTokenAnswer(json, this.now());
    if (!rec) throw new AuthError('unknown', 502);
    return rec;
  }

  private async call(options: RequestOptions, factorRequest: boolean): Promise<unknown> {
    const answer = await send(this.config, options, () => new AuthError('network', null));
    if (!answer.ok) throw new AuthError(mapAuthError(answer.status, answer.json, factorRequest), answer.status);
    return answer.json;
  }
}
