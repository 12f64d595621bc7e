/** Host-held settings: read once when settings open, and changed so that
 * what is shown is always the host's own state. */
import { useEffect, useState } from 'react';

/** The host's value once read (null until then or when the read failed). */
export function useHostValue<T>(read: () => Promise<T>): [T | null, (value: T) => void] {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    let alive = true;
    read().then((v) => alive && setValue(v), () => {});
    return () => {
      alive = false;
    };
    // Read once per mount: settings re-read when they open again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return [value, setValue];
}

/** Changes a host value. Failures report nothing, but the answer is the
 * value the host returned or, after a failure, the one read back from it,
 * so a failed change never looks like it worked; null when even the read
 * fails (the caller keeps what it showed, the host's last known state). */
export async function hostChange<T>(change: () => Promise<T>, readBack: () => Promise<T>): Promise<T | null> {
  try {
    return await change();
  } catch {
    try {
      return await readBack();
    } catch {
      return null;
    }
  }
}
