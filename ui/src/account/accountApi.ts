/** Account-level requests: data export, account deletion, sign-up
 *  attribution, and the second-factor set-up shown in the settings. */
import { AuthApi, type Enrolment, type SessionRecord } from './authApi';
import { AccountError, isRecord, request, send, type BackendConfig } from './request';

export type Attribution =
  | { readonly kind: 'referral'; readonly challenge: string | null; readonly guest: string | null; readonly ref: string | null }
  | { readonly kind: 'campaign'; readonly campaign: string };

const HEX32 = /^[0-9a-f]{32}$/;
const HEX16 = /^[0-9a-f]{16}$/;
const CAMPAIGN = /^[a-z0-9-]{1,40}$/;
const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** The sign-up attribution of a callback query: only the first present kind
 *  counts, and an ill-formed value means none. */
export function parseAttribution(query: URLSearchParams): Attribution | null {
  const challenge = query.get('challenge');
  if (challenge !== null) {
    if (!HEX32.test(challenge)) return null;
    const guest = query.get('guest');
    if (guest !== null && !UUID.test(guest)) return null;
    return { kind: 'referral', challenge, guest, ref: null };
  }
  const ref = query.get('ref');
  if (ref !== null) return HEX16.test(ref) ? { kind: 'referral', challenge: null, guest: null, ref } : null;
  const campaign = query.get('campaign');
  if (campaign !== null) return CAMPAIGN.test(campaign) ? { kind: 'campaign', campaign } : null;
  return null;
}

/** Posts the attribution with the new access token; the answer is not used. */
export async function claimAttribution(config: BackendConfig, token: string, a: Attribution): Promise<void> {
  const fail = (s: number) => new AccountError(s);
  if (a.kind === 'campaign') {
    await send(config, { method: 'POST', path: '/rest/v1/rpc/signup_campaign_claim', token, body: { p_campaign: a.campaign } }, fail);
  } else {
    await send(
      config,
      { method: 'POST', path: '/rest/v1/rpc/signup_attribution_claim', token, body: { p_referral: a.ref, p_challenge: a.challenge, p_guest: a.guest } },
      fail,
    );
  }
}

export interface PendingDeletion {
  readonly due_at: string;
  readonly requested_at: string;
}

export type DeletionAnswer = { readonly status: 'scheduled'; readonly dueAt: string } | { readonly status: 'canceled' | 'none' };

const fail = (s: number, b?: unknown) => new AccountError(s, b);

export class AccountApi {
  constructor(readonly config: BackendConfig) {}

  /** The user's data as a JSON object. */
  exportMyData(token: string): Promise<Record<string, unknown>> {
    return request(this.config, { method: 'POST', path: '/rest/v1/rpc/export_my_data', token, body: {} }, fail, (j) => (isRecord(j) ? j : undefined));
  }

  pendingDeletion(token: string): Promise<PendingDeletion | null> {
    return request(this.config, { path: '/rest/v1/account_deletions?select=due_at,requested_at', token }, fail, (j) => {
      if (!Array.isArray(j)) return undefined;
      if (j.length === 0) return null;
      const r: unknown = j[0];
      return isRecord(r) && typeof r.due_at === 'string' && typeof r.requested_at === 'string' ? { due_at: r.due_at, requested_at: r.requested_at } : undefined;
    });
  }

  requestDeletion(token: string): Promise<DeletionAnswer> {
    return this.deletion(token, 'request');
  }

  cancelDeletion(token: string): Promise<DeletionAnswer> {
    return this.deletion(token, 'cancel');
  }

  private deletion(token: string, action: 'request' | 'cancel'): Promise<DeletionAnswer> {
    return request(this.config, { method: 'POST', path: '/functions/v1/account-delete', token, body: { action } }, fail, (j) => {
      if (!isRecord(j)) return undefined;
      if (j.status === 'scheduled') return typeof j.dueAt === 'string' ? { status: 'scheduled', dueAt: j.dueAt } : undefined;
      if (j.status === 'canceled' || j.status === 'none') return { status: j.status };
      return undefined;
    });
  }
}

/** File name and text of a data export: two-space JSON with a final line break. */
export function exportFile(data: Record<string, unknown>, now: number): { fileName: string; text: string } {
  return { fileName: `tovira-export-${new Date(now).toISOString().slice(0, 10)}.json`, text: `${JSON.stringify(data, null, 2)}\n` };
}

/** The QR code as an image address: data URLs as they are, SVG text encoded. */
export function qrImage(qr: string): string {
  return qr.startsWith('data:') ? qr : `data:image/svg+xml;utf8,${encodeURIComponent(qr)}`;
}

/** Second-factor set-up in the settings (while signed in). */
export class MfaSetup {
  constructor(private readonly auth: AuthApi) {}

  /** On (with the factor id) when a verified one-time-code factor exists. */
  async status(token: string): Promise<{ on: boolean; factorId: string | null }> {
    const f = (await this.auth.listFactors(token)).find((x) => x.factor_type === 'totp' && x.status === 'verified');
    return { on: !!f, factorId: f?.id ?? null };
  }

  /** Removes unfinished factors and enrols a new one named "Tovira". */
  async enable(token: string): Promise<Enrolment & { image: string }> {
    for (const f of await this.auth.listFactors(token)) if (f.status === 'unverified') await this.auth.removeFactor(token, f.id);
    const e = await this.auth.enroll(token, 'Tovira', 'Tovira');
    return { ...e, image: qrImage(e.totp.qr_code) };
  }

  /** Verifies the first code of the new factor; returns the session to adopt,
   *  or null for a code that is not six digits. */
  async confirm(token: string, factorId: string, input: string): Promise<SessionRecord | null> {
    const code = input.replace(/\s+/g, '');
    if (!/^[0-9]{6}$/.test(code)) return null;
    const challenge = await this.auth.challenge(token, factorId);
    return this.auth.verify(token, factorId, challenge, code);
  }

  disable(token: string, factorId: string): Promise<void> {
    return this.auth.removeFactor(token, factorId);
  }
}
