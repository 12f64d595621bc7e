// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from 'vitest';
import type { DataController, Mutation, Task } from '../../core';
import type { DueValue } from '../logic/due';
import { task, tid } from '../testing/fixtures';
import { createHarness, type Harness } from '../testing/harness';
import { DueEditor } from './DueEditor';

// Wednesday 9 December 2026, 21:40 in Berlin.
const NOW = '2026-12-09T20:40:00.000Z';
let h: Harness;
let onChanged: Mock<(m: Mutation, v: DueValue) => void>;
let spy: MockInstance<DataController['dispatch']>;
afterEach(cleanup);
beforeEach(() => {
  h = createHarness(NOW);
  onChanged = vi.fn();
});
function setup(t: Task) {
  h.seed('tasks', [t]);
  spy = vi.spyOn(h.controller, 'dispatch');
  render(h.wrap(<DueEditor task={t} today="2026-12-09" timeZone="Europe/Berlin" onChanged={onChanged} />));
}
const current = (id: string) => (h.controller.getState() as { tasks: readonly Task[] }).tasks.find((x) => x.id === id)!;

describe('DueEditor', () => {
  it('labels the button with the due text and picks a day at once', () => {
    const t = task({ id: tid(1), title: 'A', due_date: '2026-12-10' });
    setup(t);
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“ ändern: Do\.?, 10\. Dez\.?$/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Morgen/ }));
    expect(spy).not.toHaveBeenCalled(); // tomorrow is already the date
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“/ }));
    fireEvent.click(screen.getByRole('button', { name: /^Heute/ }));
    expect(current(tid(1)).due_date).toBe('2026-12-09');
    expect(onChanged).toHaveBeenCalledWith(expect.anything(), { date: '2026-12-09', time: null, durationMin: null });
    expect(screen.queryByRole('group', { name: 'Fällig am' })).toBeNull();
  });

  it('adding a time today suggests the next full hour; closing commits; Escape discards', () => {
    setup(task({ id: tid(1), title: 'A', due_date: '2026-12-09' }));
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Uhrzeit hinzufügen' }));
    expect((screen.getByLabelText('Uhrzeit', { selector: 'input' }) as HTMLInputElement).value).toBe('22:00');
    fireEvent.click(screen.getByRole('button', { name: '30 Min.' }));
    fireEvent.keyDown(screen.getByRole('button', { name: '30 Min.' }), { key: 'Escape' });
    expect(spy).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Uhrzeit hinzufügen' }));
    fireEvent.click(screen.getByRole('button', { name: '45 Min.' }));
    // Closing by clicking the trigger again commits the working copy.
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“/ }));
    expect(spy.mock.calls.map((c) => c[1])).toEqual([{ id: tid(1), patch: { due_time: '22:00', duration_min: 45 } }]);
  });

  it('"Kein Datum" clears date, time and duration in one update; a recurring task is not offered it', () => {
    setup(task({ id: tid(1), title: 'A', due_date: '2026-12-09', due_time: '10:00', duration_min: 30 }));
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „A“/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Kein Datum' }));
    expect(spy.mock.calls.map((c) => c[1])).toEqual([{ id: tid(1), patch: { due_date: null, due_time: null, duration_min: null } }]);
    cleanup();
    h = createHarness(NOW);
    setup(task({ id: tid(2), title: 'R', due_date: '2026-12-09', recurrence_rule: 'FREQ=DAILY' }));
    fireEvent.click(screen.getByRole('button', { name: /^Fälligkeit von „R“/ }));
    expect(screen.queryByRole('button', { name: 'Kein Datum' })).toBeNull();
  });

  it('without a date the button offers to pick one', () => {
    setup(task({ id: tid(1), title: 'A' }));
    expect(screen.getByRole('button', { name: 'Datum für „A“ wählen' })).toBeTruthy();
  });
});
