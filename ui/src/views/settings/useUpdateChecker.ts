import { useEffect, useState } from 'react';
import { UpdateChecker, buildChannel, type KeyValueStore, type UpdaterHost } from '../../core/update/updateChecker';

/** The panel's UpdateChecker: made once, started once, stopped with the panel. */
export function useUpdateChecker(bridge: UpdaterHost, storage: KeyValueStore | null): UpdateChecker {
  const [checker] = useState(
    () =>
      new UpdateChecker(bridge, storage, {
        now: () => Date.now(),
        setInterval: (fn, ms) => setInterval(fn, ms),
        clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
      }, buildChannel(import.meta.env.VITE_UPDATE_CHANNEL as string | undefined)),
  );
  useEffect(() => {
    void checker.start();
    return () => checker.stop();
  }, [checker]);
  return checker;
}
