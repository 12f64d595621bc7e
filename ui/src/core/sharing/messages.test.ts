import { describe, expect, it } from 'vitest';
import de from '../../texts/de.json';
import en from '../../texts/en.json';
import { acceptErrorKey, inviteErrorKey, linkActionErrorKey, memberActionErrorKey } from './messages';

function text(catalogue: unknown, key: string): unknown {
  return key.split('.').reduce<unknown>((o, k) => (o && typeof o === 'object' ? (o as Record<string, unknown>)[k] : undefined), catalogue);
}

describe('error codes to messages', () => {
  it.each([
    ['forbidden', 'Nur der Owner kann einladen.'],
    ['already_member', 'Diese Person ist schon Mitglied.'],
    ['rate_limited', 'Heute wurden schon sehr viele Einladungen verschickt. Bitte morgen erneut versuchen.'],
    ['mail_not_configured', 'Der Mail-Versand ist noch nicht eingerichtet. Bitte später erneut versuchen.'],
    ['mail_failed', 'Die Einladung konnte nicht verschickt werden. Bitte erneut versuchen.'],
    ['invalid_request', 'Bitte Adresse und Rolle prüfen.'],
    ['offline', 'Einladen braucht eine Verbindung.'],
    ['500', 'Das hat nicht geklappt. Bitte erneut versuchen.'],
    ['used', 'Das hat nicht geklappt. Bitte erneut versuchen.'],
    [null, 'Das hat nicht geklappt. Bitte erneut versuchen.'],
  ])('invitation %s', (code, german) => {
    const key = inviteErrorKey(code);
    expect(text(de, key)).toBe(german);
    expect(typeof text(en, key)).toBe('string');
  });

  it.each([
    ['used', 'Diese Einladung wurde schon angenommen.'],
    ['expired', 'Diese Einladung ist abgelaufen. Bitte um eine neue.'],
    ['invalid', 'Diese Einladung gilt nicht (mehr).'],
    ['offline', 'Annehmen braucht eine Verbindung.'],
    ['forbidden', 'Das hat nicht geklappt. Bitte erneut versuchen.'],
    ['404', 'Das hat nicht geklappt. Bitte erneut versuchen.'],
  ])('acceptance %s', (code, german) => {
    const key = acceptErrorKey(code);
    expect(text(de, key)).toBe(german);
    expect(typeof text(en, key)).toBe('string');
  });

  it.each([
    [{ reason: 'offline' }, 'Einladen braucht eine Verbindung.'],
    [{ reason: 'rejected', code: '42501' }, 'Nur der Owner kann einladen.'],
    [{ reason: 'rejected', code: '23514' }, 'Das hat nicht geklappt. Bitte erneut versuchen.'],
    [{ reason: 'error' }, 'Das hat nicht geklappt. Bitte erneut versuchen.'],
  ])('member action %j', (outcome, german) => {
    expect(text(de, memberActionErrorKey(outcome))).toBe(german);
  });

  it.each([
    [{ reason: 'offline' }, 'Teilen braucht eine Verbindung.'],
    [{ reason: 'rejected' }, 'Das hat nicht geklappt. Bitte erneut versuchen.'],
  ])('link action %j', (outcome, german) => {
    expect(text(de, linkActionErrorKey(outcome))).toBe(german);
  });
});
