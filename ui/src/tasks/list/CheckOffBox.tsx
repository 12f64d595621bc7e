/** `CheckOffBox`: the completion checkbox of every task row. Completing (not
 *  reopening) plays the check-off feedback: a burst of six grains, or a
 *  short tint under reduced motion, removed after 350 ms, and the pop sound
 *  when `sound` is on, the panel is visible and the page is not hidden. */
import { Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTasksEnv } from '../env';

export const FEEDBACK_MS = 350;

export interface CheckOffBoxProps {
  readonly checked: boolean;
  readonly label: string;
  readonly sound: boolean;
  readonly onToggle: (complete: boolean) => void;
}

export function CheckOffBox({ checked, label, sound, onToggle }: CheckOffBoxProps) {
  const env = useTasksEnv();
  const [effect, setEffect] = useState<'burst' | 'tint' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const toggle = () => {
    const complete = !checked;
    if (complete) {
      setEffect(env.reducedMotion() ? 'tint' : 'burst');
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setEffect(null), FEEDBACK_MS);
      const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
      if (sound && env.panelVisible() && !hidden) env.playPop();
    }
    onToggle(complete);
  };

  return (
    <span className="tk-checkoff" data-effect={effect ?? undefined}>
      <input type="checkbox" className="tk-checkbox" aria-label={label} checked={checked} onChange={toggle} />
      {checked && <Check size={12} aria-hidden className="tk-checkoff-mark" />}
      {effect === 'burst' && (
        <span className="tk-checkoff-burst" aria-hidden>
          {Array.from({ length: 6 }, (_, i) => (
            <i key={i} style={{ ['--i' as string]: i }} />
          ))}
        </span>
      )}
    </span>
  );
}
