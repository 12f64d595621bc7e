/** The page side of the host bridge.
 *
 * Inside the host, a script injected at document start defines
 * `window.__TOVIRA__` with `invoke`, `listen`, `unlisten`, `emit` and
 * `windowLabel`. These wrappers are the only code that touches it; the
 * HostBridge builds on them and supplies browser fallbacks outside the host.
 *
 * Contract: `invoke` resolves with the command's JSON answer or rejects with
 * the host's error text (always a string). `listen` resolves once the host has
 * recorded the subscription, with a function that cancels it. */
export interface InjectedBridge {
  windowLabel: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

function injected(): InjectedBridge | undefined {
  return (globalThis as { __TOVIRA__?: InjectedBridge }).__TOVIRA__;
}

export function isInHost(): boolean {
  return injected() !== undefined;
}

function bridge(): InjectedBridge {
  const b = injected();
  if (!b) throw new Error('host bridge unavailable');
  return b;
}

export function hostInvoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

export async function hostListen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const b = bridge();
  const id = await b.listen(event, handler);
  return () => void b.unlisten(event, id);
}

export function hostEmit(event: string, payload?: unknown): Promise<void> {
  return bridge().emit(event, payload);
}
