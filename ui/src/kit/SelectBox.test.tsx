// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { SelectBox } from './SelectBox';
import { TextProvider } from '../texts/TextProvider';
import { TextCatalogue } from '../texts/catalogue';

afterEach(cleanup);

const options = [
  { value: 'a', label: 'Apfel' }, { value: 'b', label: 'Banane', disabled: true }, { value: 'c', label: 'Birne' },
];

function Harness({ onChange, initial = 'a' }: { onChange: (v: string) => void; initial?: string }) {
  const [value, setValue] = useState<string>(initial);
  return (
    <TextProvider catalogue={new TextCatalogue('de')}>
      <div onKeyDown={(e) => e.key === 'Escape' && onChange('escape reached parent')}>
        <SelectBox label="Frucht" value={value} options={options} onChange={(v) => { onChange(v); setValue(v); }} />
      </div>
    </TextProvider>
  );
}

describe('SelectBox component', () => {
  it('keyboard: opens on ArrowDown, skips disabled, chooses with Enter and reports once', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const box = screen.getByRole('combobox', { name: 'Frucht' });
    box.focus();
    act(() => { fireEvent.keyDown(box, { key: 'ArrowDown' }); });
    expect(box.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('listbox')).toBeTruthy();
    act(() => { fireEvent.keyDown(box, { key: 'ArrowDown' }); });
    expect(box.getAttribute('aria-activedescendant')).toMatch(/-2$/);
    act(() => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(onChange).toHaveBeenCalledWith('c');
    expect(box.textContent).toContain('Birne');
    expect(box.getAttribute('aria-expanded')).toBe('false');
  });

  it('choosing the chosen option reports no change; Escape closes and stops there', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const box = screen.getByRole('combobox');
    act(() => { fireEvent.keyDown(box, { key: 'Enter' }); });
    act(() => { fireEvent.keyDown(box, { key: 'Enter' }); });
    expect(onChange).not.toHaveBeenCalled();
    act(() => { fireEvent.keyDown(box, { key: ' ' }); });
    act(() => { fireEvent.keyDown(box, { key: 'Escape' }); });
    expect(box.getAttribute('aria-expanded')).toBe('false');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('a click on a disabled option does nothing', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    act(() => { fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' }); });
    act(() => { fireEvent.click(screen.getByRole('option', { name: 'Banane' })); });
    expect(onChange).not.toHaveBeenCalled();
    act(() => { fireEvent.click(screen.getByRole('option', { name: 'Birne' })); });
    expect(onChange).toHaveBeenCalledWith('c');
  });
});
