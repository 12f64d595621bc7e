/** A fetch stand-in for fake-time unit tests: routes each request to a
 *  handler and records it. Integration tests use the real backend instead. */
import type { FetchLike } from '../../../account/request';

export interface StubRequest {
  readonly method: string;
  readonly path: string;
  readonly headers: Record<string, string>;
  readonly body: unknown;
}

export type StubAnswer = { status: number; json?: unknown } | 'network';

export function stubFetch(handler: (req: StubRequest) => StubAnswer | Promise<StubAnswer>) {
  const requests: StubRequest[] = [];
  const fetch: FetchLike = async (url, init) => {
    const u = new URL(url);
    const req: StubRequest = {
      method: init?.method ?? 'GET',
      path: u.pathname + u.search,
      headers: { ...(init?.headers as Record<string, string>) },
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    requests.push(req);
    const answer = await handler(req);
    if (answer === 'network') throw new TypeError('fetch failed');
    return new Response(answer.json === undefined ? null : JSON.stringify(answer.json), { status: answer.status });
  };
  return { fetch, requests };
}
