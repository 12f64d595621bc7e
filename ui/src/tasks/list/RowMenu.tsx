/** The "…" button of a row or section header and the menu it opens, in the
 *  kit's popover. Choosing an entry closes the menu before the entry runs:
 *  `children` gets `run`, which wraps an entry's action that way. */
import { MoreHorizontal } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Popover } from '../../kit/Popover';
import { IconButton } from '../../kit/IconButton';

export interface RowMenuProps {
  /** Names the button and the menu. */
  readonly label: string;
  readonly children: (run: (action: () => void) => () => void) => ReactNode;
}

export function RowMenu({ label, children }: RowMenuProps) {
  const [open, setOpen] = useState(false);
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <Popover
      open={open}
      onOpenChange={setOpen}
      trigger={<IconButton label={label} icon={MoreHorizontal} />}
    >
      <div role="menu" aria-label={label}>
        {children(run)}
      </div>
    </Popover>
  );
}
