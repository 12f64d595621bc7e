import * as RadixPopover from '@radix-ui/react-popover';
import type { ReactNode } from 'react';

export interface PopoverProps {
  trigger: ReactNode;
  children: ReactNode;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  label?: string;
}

/** A popover ("tk-popover") 8 px from its anchor, aligned to its start.
 * Escape inside it closes only the popover: the key does not reach the
 * panel, so the panel stays open. */
export function Popover({ trigger, children, open, onOpenChange, label }: PopoverProps) {
  return (
    <RadixPopover.Root {...(open !== undefined ? { open } : {})} {...(onOpenChange ? { onOpenChange } : {})}>
      <RadixPopover.Trigger asChild>{trigger}</RadixPopover.Trigger>
      <RadixPopover.Portal>
        <RadixPopover.Content
          className="tk-popover"
          side="bottom"
          align="start"
          sideOffset={8}
          aria-label={label}
          onKeyDown={(e) => {
            if (e.key === 'Escape') e.stopPropagation();
          }}
          onEscapeKeyDown={(e) => e.stopPropagation()}
        >
          {children}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}
