/** The token of an invitation link: "qelt-widget://invite?token=" or
 * "qelt-widget://invite/?token=" followed by 64 lower-case hex characters;
 * anything else is not an invitation. */
export function invitationToken(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  for (const prefix of ['qelt-widget://invite?token=', 'qelt-widget://invite/?token=']) {
    if (url.startsWith(prefix)) {
      const token = url.slice(prefix.length);
      return /^[0-9a-f]{64}$/.test(token) ? token : null;
    }
  }
  return null;
}

const KNOWN = ['used', 'expired', 'invalid', 'offline'];

/** Banner key for a failed acceptance. */
export function acceptErrorKey(code: string | null | undefined): string {
  return `notifications.acceptError.${code && KNOWN.includes(code) ? code : 'server_error'}`;
}
