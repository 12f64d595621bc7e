import type { HTMLAttributes } from 'react';
import { cx } from './cx';

export type Tone = 'neutral' | 'accent' | 'success' | 'warning' | 'danger';

/** A small static label ("tk-chip") with a tone, e.g. a project status. */
export function Chip({ tone = 'neutral', className, ...rest }: HTMLAttributes<HTMLSpanElement> & { tone?: Tone }) {
  return <span className={cx('tk-chip', className)} data-tone={tone} {...rest} />;
}
