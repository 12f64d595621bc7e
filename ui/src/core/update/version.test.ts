import { describe, expect, it } from 'vitest';
import { compareVersions, isNewer } from './version';

describe('version comparison', () => {
  it.each([
    ['1.4.0', '1.4.0-beta.2'],
    ['1.4.0-beta.10', '1.4.0-beta.9'],
    ['1.4.0-beta', '1.4.0-2'],
    ['1.4.0-beta.1', '1.4.0-beta'],
    ['1.4.0-beta', '1.4.0-alpha'],
    ['1.4.0-beta', '1.4.0-Beta'],
    ['0.1.15', '0.1.9'],
    ['1.0.0', '0.99.99'],
    ['v2.0.0', '1.9.9'],
    ['1.4.0-beta.99999999999999999999', '1.4.0-beta.99999999999999999998'],
  ])('%s is newer than %s', (newer, older) => {
    expect(compareVersions(newer, older)).toBe(1);
    expect(compareVersions(older, newer)).toBe(-1);
    expect(isNewer(newer, older)).toBe(true);
    expect(isNewer(older, newer)).toBe(false);
  });

  it.each([
    ['1.2.3', '1.2.3'],
    ['1.2.3+7', '1.2.3+8'],
    ['v1.2.3', '1.2.3'],
    ['1.2.3-rc.1+b', '1.2.3-rc.1'],
  ])('%s equals %s', (a, b) => {
    expect(compareVersions(a, b)).toBe(0);
    expect(isNewer(a, b)).toBe(false);
  });

  it.each(['', '1.2', '1.2.3.4', '01.2.3', '1.2.x', '1.2.3-', '1.2.3-a..b', 'latest', 'V1.2.3', ' 1.2.3'])(
    'unreadable "%s" is never newer',
    (text) => {
      expect(compareVersions(text, '0.0.1')).toBeNull();
      expect(isNewer(text, '0.0.1')).toBe(false);
    },
  );
});
