/** Wiring of the account session to the host: the refresh token goes to
 *  the credential vault (`auth_token_*`), callback deep links arrive as
 *  "auth:callback" events, and the sign-in page opens in the default
 *  browser. Without a host (plain browser), the token is kept in memory and
 *  callback links are handed to `handleCallback` by whoever receives them. */
import type { BackendConfig } from './request';
import { AuthSession, type AuthSessionOptions } from './session';
import { HostTokenStore, MemoryTokenStore, type Invoke } from './tokenStore';

export interface HostAccess {
  readonly invoke: Invoke;
  /** Subscribes to a host event; resolves with the function that ends it. */
  readonly listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
}

export interface AccountConfig {
  readonly backend: BackendConfig;
  readonly siteUrl: string;
  /** Shows a URL in the default browser (the host's opener, or a new tab). */
  readonly openUrl: (url: string) => void | Promise<void>;
}

/** Subscribes `handler` to "auth:callback" payloads that are text. */
export function callbackEvents(host: HostAccess): NonNullable<AuthSessionOptions['onCallback']> {
  return (handler) => {
    let off: (() => void) | null = null;
    let stopped = false;
    void host
      .listen('auth:callback', (payload) => {
        if (!stopped && typeof payload === 'string') handler(payload);
      })
      .then((unlisten) => {
        if (stopped) unlisten();
        else off = unlisten;
      })
      .catch(() => {});
    return () => {
      stopped = true;
      off?.();
    };
  };
}

/** The session of the program: host-backed when a host is there. */
export function createAuthSession(config: AccountConfig, host: HostAccess | null, extra: Partial<AuthSessionOptions> = {}): AuthSession {
  return new AuthSession({
    backend: config.backend,
    siteUrl: config.siteUrl,
    openUrl: config.openUrl,
    tokens: host ? new HostTokenStore(host.invoke) : new MemoryTokenStore(),
    ...(host ? { onCallback: callbackEvents(host) } : {}),
    ...extra,
  });
}
