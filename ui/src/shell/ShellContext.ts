import { createContext, useContext } from 'react';
import type { NavigationRequest } from './panelRoute';
import type { ToastRecord } from './toasts';

/** What views ask of the shell: navigate elsewhere, report a dispatched
 * action with a toast (undo included), open settings. */
export interface ShellApi {
  navigate(request: NavigationRequest): void;
  toast(record: ToastRecord): void;
  openSettings(): void;
}

export const ShellContext = createContext<ShellApi | null>(null);

/** The shell's operations, for any view inside the panel. */
export function useShell(): ShellApi {
  const api = useContext(ShellContext);
  if (!api) throw new Error('useShell outside PanelShell');
  return api;
}
