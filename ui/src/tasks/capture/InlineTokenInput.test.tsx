// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { client, project } from '../testing/fixtures';
import { createHarness } from '../testing/harness';
import { EMPTY_TOKEN_INPUT, type TokenInputValue } from '../logic/tokenInput';
import { InlineTokenInput } from './InlineTokenInput';

const FRI = '2026-12-11';
const area = client({ name: 'Kunde Maier' });
const projects = [project({ name: 'Website' }), project({ name: 'Steuer', client_id: area.id }), project({ name: 'Alt', archived_at: '2026-01-01T00:00:00Z' })];
let last: TokenInputValue = EMPTY_TOKEN_INPUT;

function Host({ initial = EMPTY_TOKEN_INPUT }: { initial?: TokenInputValue }) {
  const [v, setV] = useState(initial);
  last = v;
  return <InlineTokenInput value={v} onChange={setV} projects={projects} clients={[area]} today={FRI} label="Neue Task" placeholder="" />;
}

afterEach(cleanup);
const field = () => screen.getByRole('combobox') as HTMLInputElement;
function typeText(text: string) {
  for (const ch of text) {
    const next = field().value + ch;
    fireEvent.change(field(), { target: { value: next, selectionStart: next.length, selectionEnd: next.length } });
  }
}
const options = () => screen.queryAllByRole('option').map((o) => o.textContent);

describe('InlineTokenInput', () => {
  it('lists nine date candidates and the picker entry for "@", filtered by the query', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host />));
    typeText('a @');
    expect(screen.getByRole('listbox', { name: 'Fälligkeit' })).toBeTruthy();
    expect(options()).toHaveLength(10);
    expect(options()[9]).toBe('Datum wählen …');
    typeText('sa');
    expect(options()).toEqual([expect.stringMatching(/^Morgen/), 'Datum wählen …']);
  });

  it('Arrow keys and Enter take a suggestion; the token text leaves and the chip appears', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host />));
    typeText('Steuer @');
    fireEvent.keyDown(field(), { key: 'ArrowDown' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(last).toEqual({ text: 'Steuer ', date: '2026-12-12', projectId: null });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('scores projects, shows the area, and offers a disabled "Keine Treffer"', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host />));
    typeText('/');
    expect(options()).toEqual(['Website', 'SteuerKunde Maier']);
    typeText('maier');
    expect(options()).toEqual(['SteuerKunde Maier']);
    typeText('zzz');
    expect(options()).toEqual(['Keine Treffer']);
    expect(screen.getByRole('option').getAttribute('aria-disabled')).toBe('true');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(last.projectId).toBeNull();
  });

  it('Escape closes the list for this token only, and a dismissed token does not resolve on space', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host />));
    typeText('@morgen');
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    typeText(' ');
    expect(last).toEqual({ text: '@morgen ', date: null, projectId: null });
    typeText('/');
    expect(screen.getByRole('listbox', { name: 'Projekt' })).toBeTruthy();
  });

  it('Backspace at the start removes the project chip, then the date chip, and leaves the text', () => {
    const projectId = projects[0]!.id;
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host initial={{ text: 'Steuer', date: '2026-12-12', projectId }} />));
    field().setSelectionRange(0, 0);
    fireEvent.keyDown(field(), { key: 'Backspace' });
    expect(last).toEqual({ text: 'Steuer', date: '2026-12-12', projectId: null });
    fireEvent.keyDown(field(), { key: 'Backspace' });
    expect(last).toEqual({ text: 'Steuer', date: null, projectId: null });
  });

  it('the chips\' remove buttons clear them', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host initial={{ text: '', date: '2026-12-12', projectId: projects[0]!.id }} />));
    fireEvent.click(screen.getByRole('button', { name: 'Projekt Website entfernen' }));
    fireEvent.click(screen.getByRole('button', { name: /^Datum .* entfernen$/ }));
    expect(last).toEqual(EMPTY_TOKEN_INPUT);
  });

  it('"Datum wählen …" opens the date picker without "Kein Datum"; a day sets the date', () => {
    render(createHarness(`${FRI}T09:00:00Z`).wrap(<Host />));
    typeText('x @');
    fireEvent.keyDown(field(), { key: 'ArrowUp' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(screen.getByRole('group', { name: 'Fällig am' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Kein Datum' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /24\. Dez/ }));
    expect(last).toEqual({ text: 'x ', date: '2026-12-24', projectId: null });
  });
});
