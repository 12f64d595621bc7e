import { describe, expect, it } from 'vitest';
import { cleanSettings, normaliseProfile, resolveSettings } from './profile';

const U = '01900000-0000-7000-8000-0000000000aa';
const profile = {
  id: U,
  display_name: 'Lena',
  locale: 'de',
  timezone: 'Europe/Berlin',
  dock_side: 'right',
  settings: {},
  analytics_opt_in: false,
  onboarding_done: true,
};

describe('profile checks', () => {
  it('accepts a complete profile', () => {
    expect(normaliseProfile(profile)).toMatchObject({ ...profile, field_clock: {} });
  });

  it.each([
    ['display_name', undefined],
    ['locale', 'fr'],
    ['timezone', ''],
    ['timezone', 'x'.repeat(65)],
    ['dock_side', 'top'],
    ['settings', null],
    ['settings', []],
    ['analytics_opt_in', 'yes'],
    ['onboarding_done', undefined],
    ['id', 'me'],
  ])('refuses %s = %j', (field, value) => {
    expect(normaliseProfile({ ...profile, [field]: value })).toBeNull();
  });
});

describe('settings, key by key', () => {
  it('reads popSound given as text as the default (on) and still honours the other keys', () => {
    const s = resolveSettings({ popSound: 'no', theme: 'light', notifications: false, autoHide: true });
    expect(s).toEqual({
      popSound: true,
      theme: 'light',
      notifications: false,
      digestEmail: true,
      autoHide: true,
      hideFromCapture: undefined,
      hideInFullscreen: undefined,
    });
  });

  it('keeps unknown keys and drops known keys of the wrong type', () => {
    expect(cleanSettings({ theme: 'blue', hideFromCapture: 1, futureKey: { a: 1 }, popSound: false })).toEqual({
      futureKey: { a: 1 },
      popSound: false,
    });
    expect(resolveSettings(undefined).theme).toBe('dark');
  });
});
