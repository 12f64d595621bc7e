import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { cx } from './cx';

export interface SwitchProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onChange'> {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
}

/** An on/off switch ("tk-switch") with role switch, reporting checked or
 * unchecked; use for settings that apply at once. */
export function Switch({ checked, onChange, label, className, ...rest }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      data-state={checked ? 'checked' : 'unchecked'}
      className={cx('tk-switch', className)}
      onClick={() => onChange(!checked)}
      {...rest}
    >
      <span className="tk-switch-track" aria-hidden="true"><span className="tk-switch-thumb" /></span>
      <span className="tk-switch-label">{label}</span>
    </button>
  );
}
