import { useId } from 'react';
import './fields.css';

export interface RadioChoice<V extends string> {
  value: V;
  label: string;
}

/** A labelled group of native radio buttons shown as a segmented control;
 * the arrow keys move between choices as the platform does. */
export function RadioGroup<V extends string>({
  label, value, choices, onChange, name,
}: {
  label: string;
  value: V | null;
  choices: readonly RadioChoice<V>[];
  onChange: (value: V) => void;
  name?: string;
}) {
  const id = useId();
  return (
    <div className="tk-field">
      <span className="tk-field-label" id={`${id}-label`}>{label}</span>
      <div role="radiogroup" aria-labelledby={`${id}-label`} className="tk-segmented">
        {choices.map((c) => (
          <label key={c.value} data-checked={c.value === value ? 'true' : undefined}>
            <input type="radio" name={name ?? id} value={c.value} checked={c.value === value} onChange={() => onChange(c.value)} />
            <span>{c.label}</span>
          </label>
        ))}
      </div>
    </div>
  );
}
