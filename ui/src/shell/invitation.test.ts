import { describe, expect, it } from 'vitest';
import { acceptErrorKey, invitationToken } from './invitation';

const token = '0123456789abcdef'.repeat(4);

describe('invitation links', () => {
  it.each([
    [`qelt-widget://invite?token=${token}`, token],
    [`qelt-widget://invite/?token=${token}`, token],
    [`qelt-widget://invite?token=${token.toUpperCase()}`, null],
    [`qelt-widget://invite?token=${token}0`, null],
    [`qelt-widget://invite/abc`, null],
    [`https://evil.example/?token=${token}`, null],
    [42, null],
  ])('%j -> %j', (url, expected) => expect(invitationToken(url)).toBe(expected));

  it.each([
    ['used', 'notifications.acceptError.used'], ['offline', 'notifications.acceptError.offline'],
    ['forbidden', 'notifications.acceptError.server_error'], [null, 'notifications.acceptError.server_error'],
  ])('code %j -> %s', (code, key) => expect(acceptErrorKey(code)).toBe(key));
});
