/** First-run step counters: each step is reported once per machine to the
 * backend procedure `app_funnel_count`, and only from inside the host. A
 * step is remembered in "tk-funnel-v1" only after the server accepted it,
 * and never sent twice at the same time. */

export type FunnelStep = 'first_start' | 'login_opened' | 'signed_in' | 'onboarding_done' | 'first_task';
export const FUNNEL_KEY = 'tk-funnel-v1';
const VERSION_RE = /^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$/;

export function isReportableVersion(version: string): boolean {
  return VERSION_RE.test(version);
}

export class FunnelCounter {
  private readonly inFlight = new Set<FunnelStep>();

  constructor(
    private readonly send: (step: FunnelStep, platform: 'windows', version: string) => Promise<void>,
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null,
    private readonly version: string,
    private readonly enabled: boolean,
  ) {}

  private done(): FunnelStep[] {
    try {
      const parsed: unknown = JSON.parse(this.storage?.getItem(FUNNEL_KEY) ?? '[]');
      return Array.isArray(parsed) ? parsed.filter((s): s is FunnelStep => typeof s === 'string') : [];
    } catch {
      return [];
    }
  }

  /** Reports `step` unless it was already accepted or is being sent. */
  async count(step: FunnelStep): Promise<void> {
    if (!this.enabled || !isReportableVersion(this.version)) return;
    if (this.inFlight.has(step) || this.done().includes(step)) return;
    this.inFlight.add(step);
    try {
      await this.send(step, 'windows', this.version);
      const steps = this.done();
      if (!steps.includes(step)) steps.push(step);
      this.storage?.setItem(FUNNEL_KEY, JSON.stringify(steps));
    } catch {
      // Not accepted: it is tried again the next time the step happens.
    } finally {
      this.inFlight.delete(step);
    }
  }
}
