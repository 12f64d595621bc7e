import type { ButtonHTMLAttributes } from 'react';
import { cx } from './cx';

export interface PillProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
  color?: string;
}

/** A toggle-looking rounded button ("tk-pill") for filters, durations and
 * status segments; `active` shows the chosen state, `color` adds a dot. */
export function Pill({ active = false, color, className, children, type = 'button', ...rest }: PillProps) {
  return (
    <button type={type} className={cx('tk-pill', className)} data-active={active ? 'true' : 'false'} aria-pressed={active} {...rest}>
      {color && <span className="tk-pill-dot" style={{ background: color }} aria-hidden="true" />}
      {children}
    </button>
  );
}
