/**
 * The crash-report client: catches uncaught errors and unhandled promise
 * rejections of its window and posts each as one event, after the
 * before-send hook. Loaded on demand (a chunk of the app's own bundle, so
 * from the app's own origin) and only once consent is given. It keeps no
 * breadcrumbs, tracks no sessions and adds no locale or time zone.
 */
import type { Report } from './beforeSend';
import { envelopeUrl, type UiDsn } from './dsn';

export interface ClientSettings {
  dsn: UiDsn;
  release: string;
  environment: string;
  /** The window's label, kept as the `window` tag. */
  window: string;
  beforeSend: (report: Report) => Report | null;
}

export interface ClientEnvironment {
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  send: (url: string, body: string) => Promise<unknown>;
  location: () => string;
  userAgent: string;
  randomId: () => string;
  now: () => number;
}

export interface CrashClient {
  capture(error: unknown): void;
  close(): void;
}

interface Frame {
  function?: string;
  filename?: string;
  abs_path?: string;
  lineno?: number;
  colno?: number;
}

const FRAME = /^\s*at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?\s*$|^\s*(.*?)@(.+?):(\d+):(\d+)\s*$/;

export function stackFrames(stack: string | undefined): Frame[] {
  if (!stack) return [];
  const frames: Frame[] = [];
  for (const line of stack.split('\n')) {
    const m = FRAME.exec(line);
    if (!m) continue;
    const fn = m[1] ?? m[5];
    const file = m[2] ?? m[6] ?? '';
    frames.push({
      ...(fn ? { function: fn } : {}),
      filename: file,
      abs_path: file,
      lineno: Number(m[3] ?? m[7]),
      colno: Number(m[4] ?? m[8]),
    });
  }
  return frames.reverse(); // the service wants the outermost first
}

export function errorReport(error: unknown, s: ClientSettings, env: ClientEnvironment): Report {
  const e = error instanceof Error ? error : null;
  const value = e ? e.message : typeof error === 'string' ? error : 'Non-Error exception captured';
  return {
    event_id: env.randomId(),
    timestamp: env.now() / 1000,
    platform: 'javascript',
    level: 'error',
    release: s.release,
    environment: s.environment,
    tags: { window: s.window },
    request: { url: env.location() },
    contexts: { browser: { name: env.userAgent } },
    exception: { values: [{ type: e ? e.name : 'Error', value, stacktrace: { frames: stackFrames(e?.stack) } }] },
  };
}

export function initClient(settings: ClientSettings, env: ClientEnvironment): CrashClient {
  const capture = (error: unknown) => {
    const report = settings.beforeSend(errorReport(error, settings, env));
    if (!report) return;
    const body = `${JSON.stringify({ event_id: report.event_id })}\n${JSON.stringify({ type: 'event' })}\n${JSON.stringify(report)}\n`;
    const url = `${envelopeUrl(settings.dsn)}?sentry_version=7&sentry_key=${settings.dsn.publicKey}`;
    env.send(url, body).catch(() => {});
  };
  const onError = (event: Event) => capture((event as ErrorEvent).error ?? (event as ErrorEvent).message);
  const onRejection = (event: Event) => capture((event as PromiseRejectionEvent).reason);
  env.target.addEventListener('error', onError);
  env.target.addEventListener('unhandledrejection', onRejection);
  return {
    capture,
    close: () => {
      env.target.removeEventListener('error', onError);
      env.target.removeEventListener('unhandledrejection', onRejection);
    },
  };
}

/** The browser's own environment for the client. */
export function browserEnvironment(): ClientEnvironment {
  return {
    target: window,
    send: (url, body) => fetch(url, { method: 'POST', body, keepalive: true, credentials: 'omit' }),
    location: () => window.location.href,
    userAgent: navigator.userAgent,
    randomId: () => crypto.randomUUID().replace(/-/g, ''),
    now: () => Date.now(),
  };
}
