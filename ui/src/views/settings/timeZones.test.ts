import { describe, expect, it } from 'vitest';
import { acceptedZone, zoneOptions } from './timeZones';

describe('time zone options', () => {
  it('lists the profile zone even when the platform does not, sorted, with spaces for "_"', () => {
    const options = zoneOptions(['Europe/Vienna', 'America/New_York', 'Asia/Tokyo'], ['Mars/Olympus_Mons', 'Europe/Vienna', null]);
    expect(options).toEqual([
      { value: 'America/New_York', label: 'America/New York' },
      { value: 'Asia/Tokyo', label: 'Asia/Tokyo' },
      { value: 'Europe/Vienna', label: 'Europe/Vienna' },
      { value: 'Mars/Olympus_Mons', label: 'Mars/Olympus Mons' },
    ]);
  });
  it.each([
    ['Europe/Vienna', true],
    ['Mars/Olympus_Mons', false],
    ['', false],
  ])('%s accepted: %s', (zone, ok) => expect(acceptedZone(zone)).toBe(ok));
});
