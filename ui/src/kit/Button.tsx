import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { cx } from './cx';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: 'primary' | 'secondary' | 'ghost';
  size?: 'sm' | 'md' | 'lg';
  icon?: ReactNode;
}

/** The standard text button ("tk-button"); use for every labelled action. */
export function Button({ variant = 'primary', size = 'md', icon, className, children, type = 'button', ...rest }: ButtonProps) {
  return (
    <button type={type} className={cx('tk-button', className)} data-variant={variant} data-size={size} {...rest}>
      {icon && <span className="tk-button-icon" aria-hidden="true">{icon}</span>}
      {children}
    </button>
  );
}
