/** The second-factor operations the settings use, bound to the current
 * session: its access token for every request, and the session that a
 * verified first code returns adopted by the session. */
import { MfaSetup } from '../../account/accountApi';
import type { SessionRecord } from '../../account/authApi';

export interface TwoFactorEnrolment {
  id: string;
  secret: string;
  /** The QR code as an image address. */
  image: string;
}

export interface TwoFactorOps {
  status(): Promise<{ on: boolean; factorId: string | null }>;
  enable(): Promise<TwoFactorEnrolment>;
  /** "invalid" for a code that is not six digits (nothing was sent); a
   *  refused code rejects like any other failure of the request. */
  confirm(factorId: string, code: string): Promise<'ok' | 'invalid'>;
  disable(factorId: string): Promise<void>;
}

export interface SessionAccess {
  current(): SessionRecord | null;
  adopt(record: SessionRecord): Promise<void>;
}

export function twoFactorOps(setup: MfaSetup, session: SessionAccess): TwoFactorOps {
  const token = () => {
    const s = session.current();
    if (!s) throw new Error('no session');
    return s.accessToken;
  };
  return {
    status: async () => setup.status(token()),
    enable: async () => {
      const e = await setup.enable(token());
      return { id: e.id, secret: e.totp.secret, image: e.image };
    },
    confirm: async (factorId, code) => {
      const record = await setup.confirm(token(), factorId, code);
      if (!record) return 'invalid';
      await session.adopt(record);
      return 'ok';
    },
    disable: async (factorId) => setup.disable(token(), factorId),
  };
}
