/** Home's notification rows: the fields a row shows, read from the
 *  notifications in the view state, and the data operations the row
 *  actions call when the data controller offers them. */
import type { AppNotification } from '../../../core';
import type { DataLike, InviteOutcome } from '../../../shell/services';

export const HOME_KINDS = ['task_assigned', 'invite', 'invite_accepted'] as const;
export type HomeKind = (typeof HOME_KINDS)[number];

export interface HomeNotification {
  readonly id: string;
  readonly kind: HomeKind;
  readonly taskId: string | null;
  readonly projectId: string | null;
  readonly clientId: string | null;
  readonly inviteId: string | null;
  readonly name: string | null;
  readonly byName: string | null;
}

const str = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The row fields of a notification: taken from the parsed fields when the
 *  notification carries them, else from its payload. Unknown kinds give null. */
export function homeNotification(n: AppNotification): HomeNotification | null {
  if (!(HOME_KINDS as readonly string[]).includes(n.kind)) return null;
  const own = n as unknown as Record<string, unknown>;
  const payload = n.payload !== null && typeof n.payload === 'object' ? (n.payload as Record<string, unknown>) : {};
  const pick = (parsed: string, raw: string) => (parsed in own ? str(own[parsed]) : str(payload[raw]));
  return {
    id: n.id,
    kind: n.kind as HomeKind,
    taskId: pick('taskId', 'task_id'),
    projectId: pick('projectId', 'project_id'),
    clientId: pick('clientId', 'client_id'),
    inviteId: pick('inviteId', 'invite_id'),
    name: pick('name', 'name'),
    byName: pick('byName', 'by_name'),
  };
}

export interface NotificationOps {
  /** Accepts an invitation by its id; absent while the controller has no such operation. */
  readonly accept?: (inviteId: string) => Promise<InviteOutcome>;
  /** Removes a notification and marks it read on the server; absent likewise. */
  readonly dismiss?: (id: string) => void;
}

type SharingData = DataLike & {
  acceptInvite?: (input: { invite_id: string } | { token: string }) => Promise<InviteOutcome>;
  dismissNotification?: (id: string) => unknown;
};

/** The row actions the data controller supports; a missing operation means
 *  the rows show without that action. */
export function notificationOps(data: DataLike): NotificationOps {
  const d = data as SharingData;
  const ops: { -readonly [K in keyof NotificationOps]: NotificationOps[K] } = {};
  if (typeof d.acceptInvite === 'function') {
    const accept = d.acceptInvite.bind(d);
    ops.accept = (inviteId) => accept({ invite_id: inviteId });
  }
  if (typeof d.dismissNotification === 'function') {
    const dismiss = d.dismissNotification.bind(d);
    ops.dismiss = (id) => {
      try {
        void Promise.resolve(dismiss(id)).catch(() => undefined);
      } catch {
        // Marking read is best effort; the row is gone either way.
      }
    };
  }
  return ops;
}
