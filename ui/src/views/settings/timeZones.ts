/** The time zones offered for choosing: every zone the platform knows plus
 * the profile's own (which may be one the platform does not list), sorted
 * alphabetically, labelled with "_" shown as spaces. */
import type { SelectOption } from '../../kit/SelectBox';

/** The platform's zone names; empty where it cannot list them. */
export function platformZones(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  try {
    return intl.supportedValuesOf ? intl.supportedValuesOf('timeZone') : [];
  } catch {
    return [];
  }
}

export function zoneOptions(known: readonly string[], own: readonly (string | null)[]): SelectOption[] {
  const all = new Set(known);
  for (const zone of own) if (zone) all.add(zone);
  return [...all]
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((zone) => ({ value: zone, label: zone.replace(/_/g, ' ') }));
}

/** Whether the platform accepts `zone` for date formatting. */
export function acceptedZone(zone: string | null | undefined): zone is string {
  if (!zone) return false;
  try {
    new Intl.DateTimeFormat('en', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

/** This machine's time zone, or null when unknown or not accepted. */
export function systemZone(): string | null {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return acceptedZone(zone) ? zone : null;
  } catch {
    return null;
  }
}
