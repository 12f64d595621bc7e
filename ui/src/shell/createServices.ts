/** Builds the real AuthSession and data controller for the panel window:
 * the host's vault and local database inside the host, memory outside. */
import { AccountApi, MfaSetup } from '../account/accountApi';
import { AuthApi } from '../account/authApi';
import { AuthSession } from '../account/session';
import { twoFactorOps } from '../views/settings/twoFactor';
import { accountDataOps } from '../views/settings/accountData';
import { HostTokenStore, MemoryTokenStore } from '../account/tokenStore';
import { HostLocalDb } from '../core/replica/hostLocalDb';
import { MemoryLocalDb } from '../core/replica/memoryLocalDb';
import { NetDataController } from '../core/net/netDataController';
import { CalendarApi, loadCalendarData } from '../core/calendar/api';
import { config } from './config';
import { GameApi } from '../views/game/logic/api';
import { gameOps } from '../views/game/ops';
import type { HostBridge } from './hostBridge';
import type { Services } from './services';

export function createServices(bridge: HostBridge): Services {
  const backend = { baseUrl: config.backendUrl, apiKey: config.backendKey };
  const auth = new AuthSession({
    backend,
    siteUrl: config.siteUrl,
    tokens: bridge.inHost ? new HostTokenStore(bridge.invoke) : new MemoryTokenStore(),
    openUrl: (url) => bridge.openUrl(url),
    onCallback: (handler) => {
      let stop: (() => void) | null = null;
      let cancelled = false;
      void bridge.listen('auth:callback', (payload) => {
        if (typeof payload === 'string') handler(payload);
      }).then((u) => {
        if (cancelled) u();
        else stop = u;
      });
      return () => {
        cancelled = true;
        stop?.();
      };
    },
  });
  const calendarApi = new CalendarApi(backend);
  const data = new NetDataController({
    session: auth,
    backend,
    db: bridge.inHost ? new HostLocalDb(bridge.invoke) : new MemoryLocalDb(),
    version: config.version,
    events: typeof window === 'undefined' ? null : window,
    fetchers: { connections: (token) => loadCalendarData(calendarApi, token, Date.now()) },
  });
  const funnel = async (step: string, platform: string, version: string) => {
    const res = await fetch(`${config.backendUrl}/rest/v1/rpc/app_funnel_count`, {
      method: 'POST',
      headers: { apikey: config.backendKey, 'content-type': 'application/json' },
      body: JSON.stringify({ p_step: step, p_platform: platform, p_version: version }),
    });
    if (!res.ok) throw new Error(`funnel_${res.status}`);
  };
  const twoFactor = twoFactorOps(new MfaSetup(new AuthApi(backend, () => Date.now())), auth);
  const accountData = accountDataOps(new AccountApi(backend), auth, () => Date.now());
  const game = gameOps(new GameApi(backend), () => auth.accessToken());
  return { auth, data, funnel, twoFactor, accountData, game };
}
