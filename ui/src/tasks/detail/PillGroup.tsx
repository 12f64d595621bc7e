/** A labelled group of toggle pills with one pressed value (status and
 *  priority in the detail). */
import { Pill } from '../../kit/Pill';

export interface PillGroupProps<V extends string | number> {
  readonly label: string;
  readonly options: readonly { readonly value: V; readonly label: string }[];
  readonly value: V;
  readonly onChoose: (value: V) => void;
}

export function PillGroup<V extends string | number>({ label, options, value, onChoose }: PillGroupProps<V>) {
  return (
    <div role="group" aria-label={label} className="tk-pill-group">
      {options.map((o) => (
        <Pill key={o.value} active={o.value === value} onClick={() => onChoose(o.value)}>
          {o.label}
        </Pill>
      ))}
    </div>
  );
}
