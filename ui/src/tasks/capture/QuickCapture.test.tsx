// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { project } from '../testing/fixtures';
import { createHarness, type Harness } from '../testing/harness';
import { QuickCapture } from './QuickCapture';

// Friday 11 December 2026, 10:00 in Berlin.
const NOW = '2026-12-11T09:00:00.000Z';
let h: Harness;
const website = project({ name: 'Website' });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  h = createHarness(NOW);
  h.seed('projects', [website]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function field() {
  return screen.getByRole('combobox', { name: 'Task für heute' }) as HTMLInputElement;
}
/** Types `text` one character at a time, caret at the end. */
function typeText(text: string) {
  for (const ch of text) {
    const el = field();
    const next = el.value + ch;
    el.setSelectionRange(el.value.length, el.value.length);
    fireEvent.change(el, { target: { value: next, selectionStart: next.length, selectionEnd: next.length } });
  }
}
const tasks = () => (h.controller.getState() as { tasks: readonly { title: string; due_date: string | null; project_id: string | null }[] }).tasks;

describe('quick capture', () => {
  it('has the focus at once and records the time since the show request', () => {
    h.clock.now += 12;
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    expect(document.activeElement).toBe(field());
    expect(screen.getByRole('form', { name: 'Quick Capture' }).getAttribute('data-ready-ms')).toBe('12');
    expect(screen.getByRole('status').textContent).toBe('Enter legt die Task an – für heute oder mit @ Datum · / Projekt. Esc schließt.');
  });

  it('"Steuer @morgen /Website" + Enter creates the task for tomorrow in the project and hides 600 ms later', () => {
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    typeText('Steuer @morgen /Website ');
    expect(field().value).toBe('Steuer ');
    expect(screen.getByRole('button', { name: /^Datum .* entfernen$/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Projekt Website entfernen' })).toBeTruthy();
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(tasks()).toMatchObject([{ title: 'Steuer', due_date: '2026-12-12', project_id: website.id }]);
    expect(screen.getByRole('status').textContent).toMatch(/^„Steuer“ für Sa\.?, 12\. Dez\.? angelegt\.$/);
    expect(field().value).toBe('');
    act(() => vi.advanceTimersByTime(599));
    expect(h.env.hidePanel).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(h.env.hidePanel).toHaveBeenCalledTimes(1);
  });

  it('without a date chip the task is due today; typing again keeps the panel open and brings back the hint', () => {
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    typeText('Anrufen');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(tasks()).toMatchObject([{ title: 'Anrufen', due_date: '2026-12-11' }]);
    expect(screen.getByRole('status').textContent).toBe('„Anrufen“ für heute angelegt.');
    typeText('x');
    act(() => vi.advanceTimersByTime(2000));
    expect(h.env.hidePanel).not.toHaveBeenCalled();
    expect(screen.getByRole('status').textContent).toMatch(/^Enter legt/);
  });

  it('a misspelt token stays text; empty text creates nothing and disables both buttons', () => {
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    expect((screen.getByRole('button', { name: 'Anlegen' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Als Notiz speichern (Strg+Enter)' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(tasks()).toHaveLength(0);
    typeText('Steuer @morgn ');
    expect(field().value).toBe('Steuer @morgn ');
  });

  it('Ctrl+Enter saves a note: title up to 200 characters, otherwise the body', () => {
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    typeText('Idee /Website ');
    fireEvent.keyDown(field(), { key: 'Enter', ctrlKey: true });
    const long = 'x'.repeat(201);
    fireEvent.change(field(), { target: { value: long } });
    fireEvent.keyDown(field(), { key: 'Enter', ctrlKey: true });
    const notes = (h.controller.getState() as { notes: readonly { title: string; body: string; project_id: string | null }[] }).notes;
    expect(notes.map((n) => [n.title, n.body.length, n.project_id])).toEqual(
      expect.arrayContaining([
        ['Idee', 0, website.id],
        ['', 201, null],
      ]),
    );
    expect(tasks()).toHaveLength(0);
  });

  it('keeps the text when the controller refuses the create', () => {
    h.controller.dispatch = () => null;
    render(h.wrap(<QuickCapture requestedAt={Date.parse(NOW)} />));
    typeText('Steuer');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(field().value).toBe('Steuer');
    expect(screen.getByRole('status').textContent).toMatch(/^Enter legt/);
  });
});
