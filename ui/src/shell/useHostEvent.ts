import { useEffect, useRef } from 'react';
import type { HostBridge } from './hostBridge';

/** Subscribes to a host event for the component's lifetime. A subscription
 * that completes after the component is gone is cancelled at once, so no
 * listener outlives its component. */
export function useHostEvent(bridge: HostBridge, event: string, handler: (payload: unknown) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    bridge.listen(event, (payload) => active && ref.current(payload)).then(
      (unlisten) => {
        if (active) stop = unlisten;
        else unlisten();
      },
      () => {},
    );
    return () => {
      active = false;
      stop?.();
    };
  }, [bridge, event]);
}
