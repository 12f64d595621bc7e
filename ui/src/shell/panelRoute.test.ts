import { describe, expect, it } from 'vitest';
import { initialRoute, routeOnNavigate, routeOnShow } from './panelRoute';
import type { PanelShow } from './hostBridge';

describe('panel route', () => {
  const nav = routeOnNavigate({ ...initialRoute, view: 'home', requestedAt: 100, key: 3 }, { view: 'projects', projectId: 'p1' }, 10_000);

  it('navigation keeps requestedAt, drops the intent and grows the key', () => {
    expect(nav.route).toEqual({ view: 'projects', requestedAt: 100, intent: null, key: 4 });
    expect(nav.navigation).toEqual({ request: { view: 'projects', projectId: 'p1' }, at: 10_000 });
  });

  it.each([
    ['same view within 2 s keeps the target', { view: 'projects', requestedAt: 1, intent: null }, 11_999, true],
    ['exactly 2 s later starts fresh', { view: 'projects', requestedAt: 1 }, 12_000, false],
    ['another view starts fresh', { view: 'tasks', requestedAt: 1 }, 10_500, false],
    ['a capture intent starts fresh', { view: 'projects', requestedAt: 1, intent: 'capture' as const }, 10_500, false],
    ['a command intent starts fresh', { view: 'projects', requestedAt: 1, intent: 'command' as const }, 10_500, false],
  ] as Array<[string, PanelShow, number, boolean]>)('%s', (_, show, now, kept) => {
    const next = routeOnShow(nav.route, show, nav.navigation, now);
    expect(next.navigation !== null).toBe(kept);
    expect(next.route.key).toBe(5);
    expect(next.route.view).toBe(show.view);
    expect(next.route.intent).toBe(show.intent ?? null);
  });
});
