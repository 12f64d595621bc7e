import type { ButtonHTMLAttributes, ReactNode } from 'react';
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

export interface TriggerPillProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** Leading icon (decorative). */
  icon?: ReactNode;
  /** Colour of a leading dot, e.g. the chosen project's. */
  color?: string;
}

/** A pill that opens something (a popover, a picker) and shows the current
 * choice as its text: the pill's look without a pressed state, since it is
 * not a toggle. Props, the ref included, reach the button, so it serves as
 * a Radix `asChild` trigger. */
export function TriggerPill({ icon, color, className, children, type = 'button', ...rest }: TriggerPillProps) {
  return (
    <button type={type} className={cx('tk-pill', className)} data-variant="trigger" {...rest}>
      {icon}
      {color && <span className="tk-pill-dot" style={{ background: color }} aria-hidden="true" />}
      {children}
    </button>
  );
}
