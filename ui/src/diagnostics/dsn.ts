/** The user interface's crash-report address: only the accepted form
 * configures the reporter. */
export interface UiDsn {
  origin: string;
  publicKey: string;
  project: string;
}

const FORM = /^https:\/\/([0-9a-f]{16,64})@(o\d+\.ingest\.de\.sentry\.io)\/(\d+)$/;

export function parseUiDsn(text: string | undefined | null): UiDsn | null {
  const m = FORM.exec((text ?? '').trim());
  if (!m) return null;
  return { publicKey: m[1]!, origin: `https://${m[2]!}`, project: m[3]! };
}

export function envelopeUrl(dsn: UiDsn): string {
  return `${dsn.origin}/api/${dsn.project}/envelope/`;
}
