import * as RadixPopover from '@radix-ui/react-popover';
import { ChevronDown } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { closedState, selectKey, type SelectKeyState } from './selectKeys';
import { cx } from './cx';

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SelectBoxProps<V extends string = string> {
  label: string;
  value: V | null;
  options: readonly SelectOption<V>[];
  onChange: (value: V) => void;
  placeholder?: string;
  disabled?: boolean;
  size?: 'md' | 'lg';
  className?: string;
  /** Clock for the type-ahead window; tests pass their own. */
  now?: () => number;
}

/** A select control ("tk-select"): a button showing the chosen option that
 * opens a list box below it. Full keyboard model in `selectKeys`; choosing
 * the already chosen value reports no change; disabled options are skipped. */
export function SelectBox<V extends string = string>({
  label, value, options, onChange, placeholder = '', disabled = false, size = 'md', className, now = () => Date.now(),
}: SelectBoxProps<V>) {
  const [keys, setKeys] = useState<SelectKeyState>(closedState);
  const listId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const chosen = options.findIndex((o) => o.value === value);
  const chosenOption = chosen >= 0 ? options[chosen] : undefined;

  const choose = (index: number) => {
    const option = options[index];
    setKeys(closedState);
    buttonRef.current?.focus();
    if (!option || option.disabled || option.value === value) return;
    onChange(option.value);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled || e.altKey || e.ctrlKey || e.metaKey) return;
    const result = selectKey(keys, e.key, options, chosen, now());
    if (result.handled) {
      e.preventDefault();
      e.stopPropagation();
    }
    if (result.choose !== undefined) choose(result.choose);
    else setKeys(result.state);
  };

  const setOpen = (open: boolean) => {
    if (disabled) return;
    setKeys(open ? { ...closedState, open: true, active: chosen >= 0 && !options[chosen]!.disabled ? chosen : options.findIndex((o) => !o.disabled) } : closedState);
  };

  const activeId = keys.open && keys.active >= 0 ? `${listId}-${keys.active}` : undefined;

  return (
    <RadixPopover.Root open={keys.open} onOpenChange={setOpen}>
      <RadixPopover.Trigger asChild>
        <button
          ref={buttonRef}
          type="button"
          role="combobox"
          aria-label={label}
          aria-haspopup="listbox"
          aria-expanded={keys.open}
          aria-controls={keys.open ? listId : undefined}
          aria-activedescendant={activeId}
          disabled={disabled}
          className={cx('tk-select', className)}
          data-size={size}
          onKeyDown={onKeyDown}
        >
          <span className="tk-select-value" data-placeholder={chosenOption ? undefined : 'true'}>
            {chosenOption ? chosenOption.label : placeholder}
          </span>
          <ChevronDown size={16} aria-hidden={true} />
        </button>
      </RadixPopover.Trigger>
      <RadixPopover.Portal>
        <RadixPopover.Content
          className="tk-select-content"
          side="bottom"
          align="start"
          sideOffset={4}
          collisionPadding={8}
          onOpenAutoFocus={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => e.preventDefault()}
          onEscapeKeyDown={(e) => e.preventDefault()}
        >
          <ul id={listId} role="listbox" aria-label={label} className="tk-select-list">
            {options.map((o, i) => (
              <li
                key={o.value}
                id={`${listId}-${i}`}
                role="option"
                aria-selected={i === chosen}
                aria-disabled={o.disabled || undefined}
                data-active={i === keys.active ? 'true' : undefined}
                className="tk-select-option"
                onPointerMove={() => !o.disabled && i !== keys.active && setKeys((k) => ({ ...k, active: i }))}
                onClick={() => !o.disabled && choose(i)}
              >
                {o.label}
              </li>
            ))}
          </ul>
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}
