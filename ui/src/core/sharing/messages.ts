/** Which message a failed sharing request shows. */

const INVITE_CODES = ['forbidden', 'already_member', 'rate_limited', 'mail_not_configured', 'mail_failed', 'invalid_request', 'offline'];
const ACCEPT_CODES = ['used', 'expired', 'invalid', 'offline'];

/** The message key of a failed invitation. */
export function inviteErrorKey(code: string | null | undefined): string {
  return `sharing.invite.error.${code && INVITE_CODES.includes(code) ? code : 'server_error'}`;
}

/** The message key of a failed acceptance. */
export function acceptErrorKey(code: string | null | undefined): string {
  return `notifications.acceptError.${code && ACCEPT_CODES.includes(code) ? code : 'server_error'}`;
}

/** A failed online action of the members panel: "offline" says inviting
 *  needs a connection, a refusal for missing rights ("42501") says only the
 *  owner may, anything else is the generic message. */
export function memberActionErrorKey(outcome: { readonly reason: string; readonly code?: string | null }): string {
  if (outcome.reason === 'offline') return 'sharing.invite.error.offline';
  if (outcome.reason === 'rejected' && outcome.code === '42501') return 'sharing.invite.error.forbidden';
  return 'sharing.invite.error.server_error';
}

/** A failed action of the status-page panel. */
export function linkActionErrorKey(outcome: { readonly reason: string }): string {
  return outcome.reason === 'offline' ? 'sharing.offline' : 'sharing.invite.error.server_error';
}
