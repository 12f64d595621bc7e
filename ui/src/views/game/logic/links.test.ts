import { describe, expect, it } from 'vitest';
import { challengeLink, teamInviteLink } from './links';

const SITE = 'https://tovira.example';

describe('site links', () => {
  it.each([
    ['German challenge', challengeLink(SITE, 'de', 'AB12cd'), 'https://tovira.example/play/AB12cd'],
    ['English challenge', challengeLink(`${SITE}/`, 'en', 'AB12cd'), 'https://tovira.example/en/play/AB12cd'],
    ['challenge code with a slash is kept inside its segment', challengeLink(SITE, 'de', '../x'), 'https://tovira.example/play/..%2Fx'],
    ['empty challenge code', challengeLink(SITE, 'de', ''), null],
    ['challenge without a base', challengeLink('', 'de', 'AB12'), null],
    ['German team invitation', teamInviteLink(SITE, 'de', 'tok-123'), 'https://tovira.example/team/tok-123'],
    ['English team invitation', teamInviteLink(SITE, 'en', 'tok-123'), 'https://tovira.example/en/team/tok-123'],
    ['team token with a query', teamInviteLink(SITE, 'de', 'a?b'), 'https://tovira.example/team/a%3Fb'],
    ['empty team token', teamInviteLink(SITE, 'en', ''), null],
  ])('%s', (_name, link, expected) => {
    expect(link).toBe(expected);
  });
});
