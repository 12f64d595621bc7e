// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from 'vitest';
import type { DataController, Task } from '../../core';
import { OTHER, ME, project, task, tid } from '../testing/fixtures';
import { createHarness, type Harness } from '../testing/harness';
import { TasksView } from '../TasksView';

const NOW = '2026-12-09T09:00:00.000Z';
let h: Harness;
let spy: MockInstance<DataController['dispatch']>;

function setup(rows: Task[], overrides = {}, projects: object[] = []) {
  h = createHarness(NOW, overrides);
  h.seed('projects', projects);
  h.seed('tasks', rows);
  spy = vi.spyOn(h.controller, 'dispatch');
  render(h.wrap(<TasksView taskId={rows[0]!.id} />));
}
beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
const byId = (id: string) => (h.controller.getState() as { tasks: readonly Task[] }).tasks.find((x) => x.id === id)!;
const calls = () => spy.mock.calls.map((c) => [c[0], c[1]]);
/** Opens the kit select named `name` and chooses the option `option`. */
function choose(name: string, option: string) {
  fireEvent.keyDown(screen.getByRole('combobox', { name }), { key: 'Enter' });
  fireEvent.click(screen.getByRole('option', { name: option }));
}

describe('task detail', () => {
  it('focuses the title; an empty title is restored and not dispatched; a changed one is trimmed and stored', () => {
    setup([task({ id: tid(1), title: 'Alt' })]);
    const title = screen.getByRole('textbox', { name: 'Titel' }) as HTMLTextAreaElement;
    expect(document.activeElement).toBe(title);
    fireEvent.change(title, { target: { value: '   ' } });
    fireEvent.blur(title);
    expect(title.value).toBe('Alt');
    expect(spy).not.toHaveBeenCalled();
    fireEvent.change(title, { target: { value: ' Neu\nzeile ' } });
    fireEvent.blur(title);
    expect(byId(tid(1)).title).toBe('Neu zeile');
  });

  it('status: "Erledigt" on a done task does nothing; from "Erledigt" to "In Arbeit" clears completed_at', () => {
    setup([task({ id: tid(1), title: 'A', status: 'done', completed_at: '2026-12-09T08:00:00Z' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Erledigt' }));
    expect(spy).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'In Arbeit' }));
    expect(calls()).toEqual([['task.update', { id: tid(1), patch: { status: 'doing', completed_at: null } }]]);
    fireEvent.click(screen.getByRole('button', { name: 'Erledigt' }));
    fireEvent.click(screen.getByRole('button', { name: 'Offen' }));
    expect(calls().slice(1).map((c) => c[0])).toEqual(['task.complete', 'task.reopen']);
  });

  it.each([
    ['FREQ=WEEKLY;BYDAY=TU', 'Wöchentlich am Dienstag', false],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=TU', 'Benutzerdefiniert', true],
  ])('repeat %s shows %s', (rule, label, custom) => {
    setup([task({ id: tid(1), due_date: '2026-12-15', recurrence_rule: rule })]);
    const box = screen.getByRole('combobox', { name: 'Wiederholung' });
    expect(box.textContent).toBe(label);
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(!!screen.queryByRole('option', { name: 'Benutzerdefiniert' })).toBe(custom);
  });

  it('repeat is disabled without a date, with a hint; choosing a preset stores its rule', () => {
    setup([task({ id: tid(1) }), task({ id: tid(2), due_date: '2026-12-15' })]);
    expect((screen.getByRole('combobox', { name: 'Wiederholung' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Für eine Wiederholung zuerst ein Datum wählen.')).toBeTruthy();
    cleanup();
    setup([task({ id: tid(2), due_date: '2026-12-15' })]);
    choose('Wiederholung', 'Monatlich am 15.');
    expect(byId(tid(2)).recurrence_rule).toBe('FREQ=MONTHLY;BYMONTHDAY=15');
  });

  it('changing the project updates the task and each subtask, clearing assignees', () => {
    const p1 = project({ name: 'Eins' });
    const p2 = project({ name: 'Zwei' });
    setup([
      task({ id: tid(1), project_id: p1.id }),
      task({ id: tid(2), parent_task_id: tid(1), assignee_id: OTHER, project_id: p1.id }),
      task({ id: tid(3), parent_task_id: tid(1), assignee_id: ME, project_id: p1.id }),
    ], {}, [p1, p2]);
    choose('Projekt', 'Zwei');
    expect(calls()).toEqual([
      ['task.update', { id: tid(1), patch: { project_id: p2.id } }],
      ['task.update', { id: tid(2), patch: { project_id: p2.id, assignee_id: null } }],
      ['task.update', { id: tid(3), patch: { project_id: p2.id, assignee_id: null } }],
    ]);
  });

  it('deleted rows stay out: no deleted project offered, no deleted subtask listed or moved', () => {
    const DELETED = '2026-12-01T00:00:00Z' as never;
    const p1 = project({ name: 'Eins' });
    const gone = project({ name: 'Gelöscht', deleted_at: DELETED });
    setup([
      task({ id: tid(1), project_id: p1.id }),
      task({ id: tid(2), parent_task_id: tid(1), title: 'Lebt', project_id: p1.id }),
      task({ id: tid(3), parent_task_id: tid(1), title: 'Weg', project_id: p1.id, deleted_at: DELETED }),
    ], {}, [p1, gone, project({ name: 'Zwei' })]);
    const subtasks = screen.getByRole('region', { name: 'Unteraufgaben' });
    expect(subtasks.textContent).toContain('Lebt');
    expect(subtasks.textContent).not.toContain('Weg');
    fireEvent.keyDown(screen.getByRole('combobox', { name: 'Projekt' }), { key: 'Enter' });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Kein Projekt', 'Eins', 'Zwei']);
    fireEvent.click(screen.getByRole('option', { name: 'Zwei' }));
    expect(calls().map((c) => (c[1] as { id: string }).id)).toEqual([tid(1), tid(2)]);
  });

  it('stores notes 1000 ms after the last keystroke, and empty notes as none', () => {
    setup([task({ id: tid(1), notes: 'alt' })]);
    const notes = screen.getByPlaceholderText('Notizen …');
    fireEvent.change(notes, { target: { value: 'neu' } });
    act(() => vi.advanceTimersByTime(999));
    expect(spy).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(byId(tid(1)).notes).toBe('neu');
    fireEvent.change(notes, { target: { value: '  ' } });
    fireEvent.blur(notes);
    expect(byId(tid(1)).notes).toBeNull();
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it('stores pending notes once when leaving with the back button', () => {
    setup([task({ id: tid(1) })]);
    fireEvent.change(screen.getByPlaceholderText('Notizen …'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Zurück zur Liste' }));
    expect(calls()).toEqual([['task.update', { id: tid(1), patch: { notes: 'x' } }]]);
    act(() => vi.advanceTimersByTime(2000));
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it('adds a subtask with Enter after the last one', () => {
    setup([task({ id: tid(1) }), task({ id: tid(2), parent_task_id: tid(1), sort_key: 'a3', title: 'Erste' })]);
    const input = screen.getByRole('textbox', { name: 'Unteraufgabe … (Enter)' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: ' Zweite ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(calls()[0]![0]).toBe('subtask.create');
    expect(calls()[0]![1]).toMatchObject({ parent_task_id: tid(1), title: 'Zweite' });
    expect((calls()[0]![1] as { sort_key: string }).sort_key > 'a3').toBe(true);
    expect(input.value).toBe('');
  });

  it('loads the history 300 ms after opening and shows kind, actor and undo mark; failures show their message', async () => {
    const loadHistory = vi.fn(async () => [
      { actor: 'ai' as const, action: 'task.update', payload: { patch: { due_date: '2026-12-10' } }, created_at: '2026-12-09T08:00:00Z', undone_at: '2026-12-09T08:01:00Z' },
      { actor: 'user' as const, action: 'task.create', payload: {}, created_at: '2026-12-09T07:00:00Z', undone_at: null },
    ]);
    setup([task({ id: tid(1) })], { loadHistory });
    act(() => vi.advanceTimersByTime(299));
    expect(loadHistory).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByText('Fälligkeit geändert · per KI · rückgängig gemacht')).toBeTruthy();
    expect(screen.getByText('Angelegt')).toBeTruthy();
    cleanup();
    setup([task({ id: tid(1) })], { loadHistory: () => Promise.reject(new Error('x')) });
    await act(async () => vi.advanceTimersByTime(300));
    expect(screen.getByText('Der Verlauf konnte nicht geladen werden.')).toBeTruthy();
  });
});
