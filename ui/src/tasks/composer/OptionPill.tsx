/** A pill that opens a popover list of options (the composer's project and
 *  priority pills). Escape closes only the popover. */
import * as Popover from '@radix-ui/react-popover';
import { useState, type ReactNode } from 'react';
import { TriggerPill } from '../../kit/Pill';

export interface PillOption<V> {
  readonly value: V;
  readonly label: string;
  readonly color?: string;
}

export interface OptionPillProps<V> {
  readonly title: string;
  readonly icon?: ReactNode;
  readonly label: string;
  readonly color?: string;
  readonly options: readonly PillOption<V>[];
  readonly selected: V;
  readonly onChoose: (value: V) => void;
  readonly onClosed?: () => void;
}

export function OptionPill<V>({ title, icon, label, color, options, selected, onChoose, onClosed }: OptionPillProps<V>) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (!o) onClosed?.();
      }}
    >
      <Popover.Trigger asChild>
        <TriggerPill icon={icon} color={color} aria-label={`${title}: ${label}`}>
          {label}
        </TriggerPill>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="tk-popover" aria-label={title} sideOffset={8} align="start" onEscapeKeyDown={(e) => e.stopPropagation()}>
          <div role="listbox" aria-label={title}>
            {options.map((o, i) => (
              <button
                key={i}
                type="button"
                role="option"
                aria-selected={o.value === selected}
                onClick={() => {
                  setOpen(false);
                  onChoose(o.value);
                  onClosed?.();
                }}
              >
                {o.color && <span className="tk-dot" style={{ background: o.color }} aria-hidden />}
                {o.label}
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
