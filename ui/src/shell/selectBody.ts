/** Which body and title the panel shows; first match wins. */
import type { AuthState } from '../account/session';
import type { ViewState } from '../core/controller/viewState';
import type { PanelRoute } from './panelRoute';

export type PanelBody =
  | { kind: 'settings'; title: string }
  | { kind: 'onboarding'; title: string }
  | { kind: 'capture'; title: string; loading: boolean }
  | { kind: 'view'; title: string; view: string }
  | { kind: 'placeholder'; title: string; view: string }
  | { kind: 'gate'; title: string };

export const VIEW_BODIES = ['home', 'calendar', 'projects', 'tasks', 'notes', 'game'];

export function selectBody(input: {
  settingsOpen: boolean;
  auth: AuthState;
  data: ViewState;
  route: PanelRoute;
  onboardingRestarted: boolean;
  signedInBefore: boolean;
}): PanelBody {
  const { settingsOpen, auth, data, route } = input;
  if (settingsOpen) return { kind: 'settings', title: 'panel.settings' };
  const signedIn = auth.status === 'signedIn';
  const ready = data.status === 'ready';
  if (signedIn && ready && (!data.profile.onboarding_done || input.onboardingRestarted)) {
    return { kind: 'onboarding', title: 'onboarding.title' };
  }
  if (signedIn && route.intent === 'capture') return { kind: 'capture', title: 'capture.title', loading: !ready };
  const navTitle = `nav.${route.view}`;
  if (signedIn && ready && VIEW_BODIES.includes(route.view) && !(route.view === 'game' && route.intent !== null)) {
    return { kind: 'view', title: navTitle, view: route.view };
  }
  if (signedIn) return { kind: 'placeholder', title: navTitle, view: route.view };
  return { kind: 'gate', title: input.signedInBefore ? 'auth.title' : 'auth.welcomeTitle' };
}
