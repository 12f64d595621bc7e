/** The account-data operations the settings use (export, deletion), bound
 * to the current session's access token. */
import { AccountApi, exportFile, type DeletionAnswer } from '../../account/accountApi';
import type { SessionAccess } from './twoFactor';

export interface AccountDataOps {
  /** The export as file name and text (two-space JSON, final line break). */
  exportFile(): Promise<{ fileName: string; text: string }>;
  /** The due date (ISO time) of a pending deletion, or null. */
  pendingDeletion(): Promise<string | null>;
  requestDeletion(): Promise<DeletionAnswer>;
  cancelDeletion(): Promise<DeletionAnswer>;
}

export function accountDataOps(api: AccountApi, session: Pick<SessionAccess, 'current'>, now: () => number): AccountDataOps {
  const token = () => {
    const s = session.current();
    if (!s) throw new Error('no session');
    return s.accessToken;
  };
  return {
    exportFile: async () => exportFile(await api.exportMyData(token()), now()),
    pendingDeletion: async () => (await api.pendingDeletion(token()))?.due_at ?? null,
    requestDeletion: async () => api.requestDeletion(token()),
    cancelDeletion: async () => api.cancelDeletion(token()),
  };
}
