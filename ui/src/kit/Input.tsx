import { forwardRef, type InputHTMLAttributes, type ReactNode } from 'react';
import { cx } from './cx';

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  icon?: ReactNode;
  invalid?: boolean;
}

/** A text field ("tk-input") with an optional leading icon and invalid state. */
export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ icon, invalid = false, className, ...rest }, ref) {
  return (
    <span className={cx('tk-input', className)} data-invalid={invalid ? 'true' : undefined}>
      {icon && <span className="tk-input-icon" aria-hidden="true">{icon}</span>}
      <input ref={ref} aria-invalid={invalid || undefined} {...rest} />
    </span>
  );
});
