import { type ButtonHTMLAttributes, type ComponentType } from 'react';
import { cx } from './cx';

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> {
  label: string;
  icon: ComponentType<{ size?: number; 'aria-hidden'?: boolean }>;
  size?: 'sm' | 'md' | 'lg';
}

/** A button showing only an icon ("tk-icon-button"); its label is both the
 * accessible name and the tooltip. */
export function IconButton({ label, icon: Icon, size = 'md', className, type = 'button', ...rest }: IconButtonProps) {
  return (
    <button type={type} className={cx('tk-icon-button', className)} data-size={size} aria-label={label} title={label} {...rest}>
      <Icon size={size === 'lg' ? 20 : 16} aria-hidden={true} />
    </button>
  );
}
