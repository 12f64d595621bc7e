/** The window this UI instance renders: "dock" or "panel".
 *
 * Inside the host the injected bridge script names the window; a page opened
 * outside the host reads the query parameter "window" and treats any other
 * value as "panel". */
export type WindowLabel = 'dock' | 'panel';

interface InjectedHost {
  windowLabel?: string;
}

export function windowLabel(
  host: InjectedHost | undefined = (globalThis as { __TOVIRA__?: InjectedHost }).__TOVIRA__,
  search: string = typeof location === 'undefined' ? '' : location.search,
): WindowLabel {
  const raw = host?.windowLabel ?? new URLSearchParams(search).get('window');
  return raw === 'dock' ? 'dock' : 'panel';
}
