/** The view's one toast record (a new record replaces the old one); it
 *  disappears 8000 ms after it was set or when closed. */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Mutation } from '../../core';

export const TOAST_MS = 8000;

export interface ToastRecord {
  readonly mutation: Mutation;
  readonly message: string;
  /** Entity to mark as new while the toast is shown. */
  readonly freshId?: string;
}

export function useViewToast() {
  const [toast, setToast] = useState<ToastRecord | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clear = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setToast(null);
  }, []);

  const show = useCallback((record: ToastRecord) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, TOAST_MS);
    setToast(record);
  }, []);

  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  return { toast, show, clear };
}
