import { describe, expect, it } from 'vitest';
import { checkGameRef, frameAddress, sameRef, siteBase } from './reference';

const SITE = 'https://tovira.example';

describe('game references', () => {
  const refused: [string, unknown, unknown][] = [
    ['version "1.2"', 'task-snake', '1.2'],
    ['version with four parts', 'task-snake', '1.2.3.4'],
    ['version with four digits', 'task-snake', '1000.0.0'],
    ['version with a suffix', 'task-snake', '1.2.3-beta'],
    ['version with a leading "v"', 'task-snake', 'v1.2.3'],
    ['version with a trailing newline', 'task-snake', '1.2.3\n'],
    ['version with non-ASCII digits', 'task-snake', '١.٢.٣'],
    ['key "Snake"', 'Snake', '1.0.0'],
    ['key "../x"', '../x', '1.0.0'],
    ['key with a slash', 'task/snake', '1.0.0'],
    ['key of one letter', 'a', '1.0.0'],
    ['key of 41 characters', 'a'.repeat(41), '1.0.0'],
    ['key starting with a digit', '1snake', '1.0.0'],
    ['key starting with "-"', '-snake', '1.0.0'],
    ['key with a space', 'task snake', '1.0.0'],
    ['key with a query', 'snake?x=1', '1.0.0'],
    ['empty key', '', '1.0.0'],
    ['key not text', 5, '1.0.0'],
    ['version not text', 'task-snake', 1.2],
    ['both null', null, null],
  ];
  it.each(refused)('refuses %s', (_name, key, version) => {
    expect(checkGameRef(key, version)).toEqual({ ok: false, error: 'invalid_bundle_ref' });
    expect(frameAddress(SITE, key, version)).toEqual({ ok: false, error: 'invalid_bundle_ref' });
  });

  const addresses: [string, string, string, string, string][] = [
    ['a plain base', SITE, 'task-snake', '1.0.0', 'https://tovira.example/games/task-snake/1.0.0'],
    ['a base with a trailing "/"', `${SITE}/`, 'inbox-breakout', '2.10.3', 'https://tovira.example/games/inbox-breakout/2.10.3'],
    ['a base with a path', `${SITE}/app/`, 'task-snake', '999.999.999', 'https://tovira.example/app/games/task-snake/999.999.999'],
    ['a key of 40 characters', SITE, `a${'b-9'.repeat(13)}`, '0.0.1', `https://tovira.example/games/a${'b-9'.repeat(13)}/0.0.1`],
    ['a local http base', 'http://127.0.0.1:5173', 'ab', '1.0.0', 'http://127.0.0.1:5173/games/ab/1.0.0'],
  ];
  it.each(addresses)('frame address with %s', (_name, site, key, version, address) => {
    expect(checkGameRef(key, version)).toEqual({ ok: true, ref: { game_key: key, bundle_version: version } });
    expect(frameAddress(site, key, version)).toEqual({ ok: true, address });
  });

  it.each([
    ['empty', ''],
    ['relative', '/site'],
    ['a script address', 'javascript:alert(1)'],
    ['a data address', 'data:text/html,x'],
    ['a file address', 'file:///C:/x'],
  ])('a base that is %s gives no frame address', (_name, site) => {
    expect(siteBase(site)).toBeNull();
    expect(frameAddress(site, 'task-snake', '1.0.0').ok).toBe(false);
  });

  it.each([
    ['same', { game_key: 'a1', bundle_version: '1.0.0' }, { game_key: 'a1', bundle_version: '1.0.0' }, true],
    ['other version', { game_key: 'a1', bundle_version: '1.0.0' }, { game_key: 'a1', bundle_version: '1.0.1' }, false],
    ['other key', { game_key: 'a1', bundle_version: '1.0.0' }, { game_key: 'a2', bundle_version: '1.0.0' }, false],
    ['none', null, { game_key: 'a1', bundle_version: '1.0.0' }, false],
    ['both none', null, null, false],
  ])('sameRef: %s', (_name, a, b, expected) => {
    expect(sameRef(a, b)).toBe(expected);
  });
});
