import { createContext, useContext } from 'react';
import type { CommandRequest } from '../command/CommandBar';
import type { NavigationRequest } from './panelRoute';
import type { ToastRecord } from './toasts';

/** What views ask of the shell: navigate elsewhere, report a dispatched
 * action with a toast (undo included), open settings, focus mode and the
 * onboarding hand-over. */
export interface ShellApi {
  navigate(request: NavigationRequest): void;
  toast(record: ToastRecord): void;
  openSettings(): void;
  /** Opens the command bar; in AI mode a non-empty text is sent at once. */
  openCommand(request: CommandRequest): void;
  /** Wider layout through the host (projects overview, calendar week, matrix). */
  setFocusMode(enabled: boolean): void;
  /** Settings' "Einführung erneut ansehen": shows onboarding again. */
  restartOnboarding(): void;
  /** Onboarding is done: hides it and shows the finished hint. */
  onboardingFinished(): void;
  /** Signs out; with unsent changes it asks first, since signing out
   *  discards them. */
  signOut(): void;
}

export const ShellContext = createContext<ShellApi | null>(null);

/** The shell's operations, for any view inside the panel. */
export function useShell(): ShellApi {
  const api = useContext(ShellContext);
  if (!api) throw new Error('useShell outside PanelShell');
  return api;
}
