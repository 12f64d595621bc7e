/**
 * One CrashReporter per window. It loads its client only when the user has
 * consented and the build carries an accepted report address, at most once
 * per run; a failed load is final. Consent withdrawn later does not unload
 * the client: the before-send hook then drops everything.
 */
import { beforeSend } from './beforeSend';
import type { ClientSettings, CrashClient } from './client';
import { parseUiDsn, type UiDsn } from './dsn';

export type ClientLoader = (settings: ClientSettings) => Promise<CrashClient>;

export type ReporterPhase = 'notConfigured' | 'configured' | 'loading' | 'loaded' | 'failed';

export interface ReporterSettings {
  dsn: string | undefined;
  release: string;
  environment: string;
  window: string;
}

/** The default loader: the client is a separate chunk of the app, fetched
 * from the app's own origin on first use. */
export const loadBundledClient: ClientLoader = async (settings) => {
  const client = await import('./client');
  return client.initClient(settings, client.browserEnvironment());
};

export class CrashReporter {
  private consent = false;
  private readonly dsn: UiDsn | null;
  private phase: ReporterPhase;
  private loading: Promise<void> | null = null;

  constructor(
    private readonly settings: ReporterSettings,
    private readonly load: ClientLoader = loadBundledClient,
  ) {
    this.dsn = parseUiDsn(settings.dsn);
    this.phase = this.dsn ? 'configured' : 'notConfigured';
  }

  getPhase(): ReporterPhase {
    return this.phase;
  }

  /** Stores the consent at once; with the first true it loads the client,
   * completing when that load has finished (or failed). */
  setConsent(consent: boolean): Promise<void> {
    this.consent = consent;
    if (!consent || this.phase !== 'configured' || !this.dsn) return this.loading ?? Promise.resolve();
    this.phase = 'loading';
    const settings: ClientSettings = {
      dsn: this.dsn,
      release: this.settings.release,
      environment: this.settings.environment,
      window: this.settings.window === 'dock' || this.settings.window === 'panel' ? this.settings.window : 'panel',
      beforeSend: (report) => beforeSend(report, this.consent),
    };
    this.loading = this.load(settings).then(
      () => {
        this.phase = 'loaded';
      },
      () => {
        this.phase = 'failed'; // silently, and never retried
      },
    );
    return this.loading;
  }
}
