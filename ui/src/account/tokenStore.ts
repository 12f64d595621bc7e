/** Where the session keeps its refresh token: the host's credential vault
 *  (`auth_token_*` commands), or memory when there is no host. */

export interface TokenStore {
  get(): Promise<string | null>;
  set(token: string): Promise<void>;
  clear(): Promise<void>;
}

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The host's credential vault. */
export class HostTokenStore implements TokenStore {
  constructor(private readonly invoke: Invoke) {}
  async get(): Promise<string | null> {
    const v = await this.invoke('auth_token_get', {});
    return typeof v === 'string' && v !== '' ? v : null;
  }
  async set(token: string): Promise<void> {
    await this.invoke('auth_token_set', { token });
  }
  async clear(): Promise<void> {
    await this.invoke('auth_token_clear', {});
  }
}

/** Development fallback without a host: the token lives only as long as the
 *  page. It is deliberately not written to web storage, where it would sit in
 *  the clear on disk. */
export class MemoryTokenStore implements TokenStore {
  private token: string | null = null;
  constructor(initial: string | null = null) {
    this.token = initial;
  }
  async get(): Promise<string | null> {
    return this.token;
  }
  async set(token: string): Promise<void> {
    this.token = token;
  }
  async clear(): Promise<void> {
    this.token = null;
  }
  /** The stored token (tests). */
  peek(): string | null {
    return this.token;
  }
}
