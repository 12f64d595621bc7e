/** Panel route and navigation requests: what the panel body shows and how a
 * "panel:show" or an in-panel navigation changes it.
 *
 * Rules: every show and every navigation grows `key` (the body is rebuilt);
 * the last navigation request survives a show only when the show has no
 * intent, is for the same view and the request is less than 2000 ms old. */
import type { PanelShow, ShowIntent } from './hostBridge';

export interface PanelRoute {
  view: string;
  requestedAt: number;
  intent: ShowIntent | null;
  key: number;
}

/** What a view asks for when it sends the user elsewhere: the view plus at
 * most one target. */
export interface NavigationRequest {
  view: string;
  projectId?: string;
  create?: string;
  list?: string;
  taskId?: string;
  noteId?: string;
  created?: { mutation: unknown; title: string };
}

export interface StoredNavigation {
  request: NavigationRequest;
  at: number;
}

export const NAV_KEEP_MS = 2000;

export const initialRoute: PanelRoute = { view: 'home', requestedAt: 0, intent: null, key: 0 };

/** The route after a "panel:show", and the navigation request that survives it. */
export function routeOnShow(
  route: PanelRoute,
  show: PanelShow,
  last: StoredNavigation | null,
  now: number,
): { route: PanelRoute; navigation: StoredNavigation | null } {
  const intent = show.intent ?? null;
  const keep = last !== null && intent === null && last.request.view === show.view && now - last.at < NAV_KEEP_MS;
  return {
    route: { view: show.view, requestedAt: show.requestedAt, intent, key: route.key + 1 },
    navigation: keep ? last : null,
  };
}

/** The route after an in-panel navigation: new view, same `requestedAt`, no intent. */
export function routeOnNavigate(route: PanelRoute, request: NavigationRequest, now: number): { route: PanelRoute; navigation: StoredNavigation } {
  return {
    route: { view: request.view, requestedAt: route.requestedAt, intent: null, key: route.key + 1 },
    navigation: { request, at: now },
  };
}
