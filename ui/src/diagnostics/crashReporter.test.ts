import { describe, expect, it, vi } from 'vitest';
import { initClient, type ClientEnvironment, type ClientSettings } from './client';
import { CrashReporter } from './crashReporter';
import { parseUiDsn } from './dsn';

const DSN = 'https://0123456789abcdef@o123.ingest.de.sentry.io/456';
const settings = (dsn: string | undefined, window = 'dock') => ({ dsn, release: 'qelt-task-desktop@0.1.15', environment: 'beta', window });

describe('accepted DSN', () => {
  it.each([
    [DSN, true],
    ['  ' + DSN + '\n', true],
    ['', false],
    [undefined, false],
    ['https://0123456789ABCDEF@o123.ingest.de.sentry.io/456', false],
    ['https://0123456789abcde@o123.ingest.de.sentry.io/456', false],
    ['https://' + 'a'.repeat(65) + '@o123.ingest.de.sentry.io/456', false],
    ['https://0123456789abcdef@oabc.ingest.de.sentry.io/456', false],
    ['https://0123456789abcdef@o123.ingest.us.sentry.io/456', false],
    ['http://0123456789abcdef@o123.ingest.de.sentry.io/456', false],
    ['https://0123456789abcdef@o123.ingest.de.sentry.io/45x', false],
    ['https://0123456789abcdef@o123.ingest.de.sentry.io/456/', false],
  ])('%s', (dsn, accepted) => {
    expect(parseUiDsn(dsn) !== null).toBe(accepted);
  });
});

describe('CrashReporter', () => {
  it('without an accepted DSN loads nothing, whatever the consent', async () => {
    const load = vi.fn();
    const r = new CrashReporter(settings('https://bad'), load);
    await r.setConsent(true);
    expect(load).not.toHaveBeenCalled();
    expect(r.getPhase()).toBe('notConfigured');
  });

  it('loads once, on the first consent, with the settings of the build and window', async () => {
    let finish: () => void = () => {};
    const load = vi.fn((_s: ClientSettings) => new Promise<never>((resolve) => (finish = () => resolve(undefined as never))));
    const r = new CrashReporter(settings(DSN, 'quickpanel'), load);
    await r.setConsent(false);
    expect(load).not.toHaveBeenCalled();
    const first = r.setConsent(true);
    void r.setConsent(true); // while loading: no second load
    expect(r.getPhase()).toBe('loading');
    finish();
    await first;
    expect(load).toHaveBeenCalledTimes(1);
    expect(r.getPhase()).toBe('loaded');
    const s = load.mock.calls[0]![0];
    expect(s).toMatchObject({ release: 'qelt-task-desktop@0.1.15', environment: 'beta', window: 'panel' });
    // Consent withdrawn: the hook drops every report from now on.
    expect(s.beforeSend({ message: 'x' })).not.toBeNull();
    await r.setConsent(false);
    expect(s.beforeSend({ message: 'x' })).toBeNull();
  });

  it('a failed load is final for the run', async () => {
    const load = vi.fn(() => Promise.reject(new Error('chunk failed')));
    const r = new CrashReporter(settings(DSN), load);
    await r.setConsent(true);
    await r.setConsent(true);
    expect(load).toHaveBeenCalledTimes(1);
    expect(r.getPhase()).toBe('failed');
  });
});

describe('client', () => {
  function env() {
    const listeners = new Map<string, (e: Event) => void>();
    const sent: { url: string; body: string }[] = [];
    const e: ClientEnvironment = {
      target: {
        addEventListener: (type: string, fn: (e: Event) => void) => void listeners.set(type, fn),
        removeEventListener: (type: string) => void listeners.delete(type),
      } as unknown as ClientEnvironment['target'],
      send: async (url, body) => void sent.push({ url, body }),
      location: () => 'app://localhost/index.html?code=secret',
      userAgent: 'WebKit',
      randomId: () => 'f'.repeat(32),
      now: () => 1_800_000_000_000,
    };
    return { e, listeners, sent };
  }

  it('sends an uncaught error scrubbed, and nothing once consent is gone', async () => {
    let consent = true;
    const { e, listeners, sent } = env();
    const { beforeSend } = await import('./beforeSend');
    const client = initClient(
      { dsn: parseUiDsn(DSN)!, release: 'r', environment: 'beta', window: 'dock', beforeSend: (r) => beforeSend(r, consent) },
      e,
    );
    const error = new Error('Task „Geschenk für Lena“ failed for lena@example.com');
    listeners.get('error')!({ error } as unknown as Event);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe('https://o123.ingest.de.sentry.io/api/456/envelope/?sentry_version=7&sentry_key=0123456789abcdef');
    const event = JSON.parse(sent[0]!.body.trim().split('\n')[2]!);
    expect(event.exception.values[0].value).toBe('Task [text] failed for [email]');
    expect(event.request).toEqual({ url: 'app://localhost/index.html' });
    expect(event.tags).toEqual({ window: 'dock' });
    expect(sent[0]!.body).not.toContain('Lena');
    consent = false;
    listeners.get('unhandledrejection')!({ reason: new Error('x') } as unknown as Event);
    expect(sent).toHaveLength(1);
    client.close();
    expect(listeners.size).toBe(0);
  });
});
