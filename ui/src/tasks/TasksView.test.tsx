// @vitest-environment jsdom
import { act, cleanup, createEvent, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../core';
import { ME, list, project, task, tid } from './testing/fixtures';
import { createHarness, type Harness } from './testing/harness';
import { TasksView } from './TasksView';

// Wednesday 9 December 2026, 10:00 in Berlin.
const NOW = '2026-12-09T09:00:00.000Z';
const TODAY = '2026-12-09';
let h: Harness;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  h = createHarness(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tasks = () => (h.controller.getState() as { tasks: readonly Task[] }).tasks;
const byId = (id: string) => tasks().find((x) => x.id === id)!;
const rows = () => [...document.querySelectorAll('.tk-list-section > .tk-task-list > .tk-task-row')].map((r) => r.querySelector('.tk-task-title')!.textContent);
const tab = (name: RegExp) => screen.getByRole('tab', { name });
function renderView(props: Parameters<typeof TasksView>[0] = {}) {
  return render(h.wrap(<TasksView {...props} />));
}
function check(title: string) {
  fireEvent.click(screen.getByRole('checkbox', { name: `„${title}“ erledigt` }));
}

describe('tasks view: lists', () => {
  it('shows today\'s open tasks in order with counts on the tabs and the overdue mark', () => {
    h.seed('tasks', [
      task({ id: tid(1), title: 'Heute B', due_date: TODAY, sort_key: 'a2' }),
      task({ id: tid(2), title: 'Gestern', due_date: '2026-12-08' }),
      task({ id: tid(3), title: 'Heute A', due_date: TODAY, sort_key: 'a1' }),
      task({ id: tid(4), title: 'Freitag', due_date: '2026-12-11' }),
      task({ id: tid(5), title: 'Irgendwann' }),
    ]);
    renderView();
    expect(rows()).toEqual(['Gestern', 'Heute A', 'Heute B']);
    expect(tab(/^Heute/).textContent).toBe('Heute3');
    expect(tab(/^Diese Woche/).textContent).toBe('Diese Woche1');
    expect(tab(/^Später/).textContent).toBe('Später1');
    const overdueRow = screen.getByText('Gestern').closest('li')!;
    expect(within(overdueRow).getByText(/überfällig/)).toBeTruthy();
    expect(screen.getByText('3 offen')).toBeTruthy();
  });

  it('the done tab\'s header counts its done tasks as done, not as open', () => {
    h.seed('tasks', [
      task({ id: tid(1), title: 'Offen', due_date: TODAY }),
      task({ id: tid(2), title: 'Fertig', due_date: TODAY, status: 'done', completed_at: '2026-12-09T08:00:00Z' }),
      task({ id: tid(3), title: 'Alt', status: 'done', completed_at: '2026-10-01T08:00:00Z' }),
    ]);
    renderView({ list: 'done' });
    const header = document.querySelector('.tk-list-header')!;
    expect(within(header as HTMLElement).getByText('2 erledigt')).toBeTruthy();
    expect(within(header as HTMLElement).queryByText(/offen/)).toBeNull();
  });

  it('an unknown user list in the request falls back to today; empty lists show their text', () => {
    renderView({ list: `list:${tid(999)}` });
    expect(tab(/^Heute/).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('Für heute ist nichts mehr offen.')).toBeTruthy();
    fireEvent.click(tab(/^Später/));
    expect(screen.getByText('Nichts für später geplant.')).toBeTruthy();
  });
});

describe('tasks view: completing', () => {
  it('holds a completed task for 700 ms, then moves it to the done section; the last one shows "Alles gepoppt."', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'Steuer', due_date: TODAY })]);
    renderView();
    check('Steuer');
    expect(byId(tid(1)).status).toBe('done');
    expect(rows()).toEqual(['Steuer']);
    expect(screen.getByText('Steuer').closest('li')!.getAttribute('data-leaving')).toBe('true');
    expect(screen.getByText('„Steuer“ erledigt')).toBeTruthy();
    act(() => vi.advanceTimersByTime(699));
    expect(rows()).toEqual(['Steuer']);
    act(() => vi.advanceTimersByTime(1));
    expect(rows()).toEqual([]);
    expect(screen.getByText('Alles gepoppt.')).toBeTruthy();
    expect(screen.getByText('Noch 2 Tasks bis zum Wochenspiel.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Erledigt (1)' })).toBeTruthy();
    // Switching tabs and back shows the plain empty text.
    fireEvent.click(tab(/^Später/));
    fireEvent.click(tab(/^Heute/));
    expect(screen.queryByText('Alles gepoppt.')).toBeNull();
    expect(screen.getByText('Für heute ist nichts mehr offen.')).toBeTruthy();
  });

  it('undo from the toast puts the task back at once, without waiting for the hold', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY }), task({ id: tid(2), title: 'B', due_date: TODAY, sort_key: 'a1' })]);
    renderView();
    check('A');
    fireEvent.click(screen.getByRole('button', { name: 'Rückgängig' }));
    expect(byId(tid(1)).status).toBe('todo');
    expect(rows()).toEqual(['A', 'B']);
    expect(screen.getByText('A').closest('li')!.hasAttribute('data-leaving')).toBe(false);
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
  });

  it('Ctrl+Z outside text fields undoes and says "Rückgängig gemacht" (no undo button); inside the composer it does nothing', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY })]);
    renderView();
    check('A');
    const composer = screen.getByRole('combobox', { name: 'Neue Task' });
    fireEvent.keyDown(composer, { key: 'z', ctrlKey: true });
    expect(byId(tid(1)).status).toBe('done');
    fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    expect(byId(tid(1)).status).toBe('todo');
    expect(rows()).toEqual(['A']);
    expect(screen.getByText('Rückgängig gemacht')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
  });

  it('keeps held tasks at their index while several are ticked in a row', () => {
    h.seed('tasks', [1, 2, 3].map((i) => task({ id: tid(i), title: `T${i}`, due_date: TODAY, sort_key: `a${i}` })));
    renderView();
    check('T1');
    check('T2');
    expect(rows()).toEqual(['T1', 'T2', 'T3']);
    act(() => vi.advanceTimersByTime(700));
    expect(rows()).toEqual(['T3']);
    expect(screen.queryByText('Alles gepoppt.')).toBeNull();
  });

  it('plays the pop only when the profile setting allows it', () => {
    h.seed('tasks', [task({ title: 'A', due_date: TODAY }), task({ title: 'B', due_date: TODAY })]);
    renderView();
    check('A');
    expect(h.env.playPop).toHaveBeenCalledTimes(1);
    act(() => h.controller.updateSetting('popSound', false));
    check('B');
    expect(h.env.playPop).toHaveBeenCalledTimes(1);
  });
});

describe('tasks view: moving and reordering', () => {
  it('disables moves that change nothing and reports a move', () => {
    const L = list({ name: 'Einkauf' });
    h.seed('lists', [L]);
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY })]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: '„A“ verschieben' }));
    const menu = screen.getByRole('menu');
    const item = (name: string) => within(menu).getByRole('menuitem', { name }) as HTMLButtonElement;
    expect([item('Nach oben').disabled, item('Nach unten').disabled, item('Heute').disabled, item('Diese Woche').disabled, item('Später').disabled, item('Einkauf').disabled]).toEqual([
      true,
      true,
      true,
      false,
      false,
      false,
    ]);
    fireEvent.click(item('Diese Woche'));
    expect(byId(tid(1)).due_date).toBe('2026-12-11');
    expect(screen.getByText('„A“ verschoben nach Diese Woche')).toBeTruthy();
  });

  it('"Nach unten" reorders within the date group and toasts', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY, sort_key: 'a1' }), task({ id: tid(2), title: 'B', due_date: TODAY, sort_key: 'a2' })]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: '„A“ verschieben' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Nach unten' }));
    expect(rows()).toEqual(['B', 'A']);
    expect(byId(tid(1)).sort_key > 'a2').toBe(true);
    expect(screen.getByText('„A“ umsortiert')).toBeTruthy();
  });

  it('dropping a dragged row below another row of its date reorders it there', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY, sort_key: 'a1' }), task({ id: tid(2), title: 'B', due_date: TODAY, sort_key: 'a2' })]);
    renderView();
    const rowA = screen.getByText('A').closest('li')!;
    const rowB = screen.getByText('B').closest('li')!;
    fireEvent.dragStart(rowA, { dataTransfer: { setData: () => undefined } });
    // jsdom rows have no height: any pointer below the top counts as "after".
    const over = createEvent.dragOver(rowB);
    Object.defineProperty(over, 'clientY', { value: 1 });
    fireEvent(rowB, over);
    fireEvent.drop(rowB);
    expect(rows()).toEqual(['B', 'A']);
    expect(screen.getByText('„A“ umsortiert')).toBeTruthy();
  });

  it('dropping a dragged row on a tab moves it; a tab where nothing would change refuses the drop', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'A', due_date: TODAY })]);
    renderView();
    const row = screen.getByText('A').closest('li')!;
    fireEvent.dragStart(row, { dataTransfer: { setData: () => undefined } });
    fireEvent.drop(tab(/^Heute/));
    expect(byId(tid(1)).due_date).toBe(TODAY);
    fireEvent.dragStart(row, { dataTransfer: { setData: () => undefined } });
    fireEvent.drop(tab(/^Später/));
    expect(byId(tid(1)).due_date).toBeNull();
  });
});

describe('tasks view: composer', () => {
  function typeText(text: string) {
    const el = screen.getByRole('combobox', { name: 'Neue Task' }) as HTMLInputElement;
    for (const ch of text) {
      const next = el.value + ch;
      fireEvent.change(el, { target: { value: next, selectionStart: next.length, selectionEnd: next.length } });
    }
    return el;
  }

  it('creates with the tab\'s default date, toasts with due text and project, and marks the task "Neu"', () => {
    const web = project({ name: 'Website' });
    h.seed('projects', [web]);
    h.seed('tasks', [task({ sort_key: 'a5', due_date: '2027-01-01' })]);
    renderView();
    fireEvent.click(tab(/^Diese Woche/));
    fireEvent.keyDown(typeText('Bericht /Website '), { key: 'Enter' });
    const created = tasks().find((x) => x.title === 'Bericht')!;
    expect(created).toMatchObject({ due_date: '2026-12-11', project_id: web.id, priority: 0 });
    expect(created.sort_key > 'a5').toBe(true);
    expect(screen.getByText(/^Task angelegt · Fr\.?, 11\. Dez\.? · Website$/)).toBeTruthy();
    expect(within(screen.getByText('Bericht').closest('li')!).getByText('Neu')).toBeTruthy();
  });

  it('the project pill offers live, active projects only', () => {
    h.seed('projects', [
      project({ name: 'Aktiv' }), project({ name: 'Archiviert', archived_at: '2026-12-01T00:00:00Z' }),
      project({ name: 'Gelöscht', deleted_at: '2026-12-01T00:00:00Z' as never }),
    ]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Projekt zuordnen: Kein Projekt' }));
    const options = within(screen.getByRole('listbox', { name: 'Projekt zuordnen' })).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Kein Projekt', 'Aktiv']);
  });

  it('the date, project and priority pills open pickers, are no toggles, and show the chosen project with its colour', () => {
    const web = project({ name: 'Website', color: '#8FA8FF' });
    h.seed('projects', [web]);
    renderView();
    const pills = [/^Fällig am: /, /^Projekt zuordnen: /, /^Priorität: /].map((name) => screen.getByRole('button', { name }));
    for (const pill of pills) {
      // A pressed state would be announced as a toggle that is off.
      expect(pill.getAttribute('aria-pressed')).toBeNull();
      expect(pill.getAttribute('aria-haspopup')).toBe('dialog');
    }
    fireEvent.click(pills[1]!);
    fireEvent.click(within(screen.getByRole('listbox', { name: 'Projekt zuordnen' })).getByRole('option', { name: 'Website' }));
    const chosen = screen.getByRole('button', { name: 'Projekt zuordnen: Website' });
    expect((chosen.querySelector('[aria-hidden="true"][style]') as HTMLElement | null)?.style.background).toBe('rgb(143, 168, 255)');
  });

  it('on "Später" a task without a date keeps none; @heute gives today and it leaves the list', () => {
    renderView();
    fireEvent.click(tab(/^Später/));
    fireEvent.keyDown(typeText('Ohne Datum'), { key: 'Enter' });
    fireEvent.keyDown(typeText('Mit @heute '), { key: 'Enter' });
    expect(tasks().map((x) => [x.title, x.due_date])).toEqual(expect.arrayContaining([['Ohne Datum', null], ['Mit', TODAY]]));
    expect(rows()).toEqual(['Ohne Datum']);
  });

  it('a date chosen by token belongs to its tab; switching tabs returns to that tab\'s default', () => {
    renderView();
    typeText('x @morgen ');
    const pill = () => screen.getByRole('button', { name: /^Fällig am: / }).textContent;
    expect(pill()).toMatch(/10\. Dez/);
    fireEvent.click(tab(/^Später/));
    expect(pill()).toBe('Datum wählen');
    fireEvent.click(tab(/^Diese Woche/));
    expect(pill()).toMatch(/11\. Dez/);
    fireEvent.click(tab(/^Heute/));
    expect(pill()).toMatch(/10\. Dez/);
  });

  it('Ctrl+Enter hands the text to the AI and clears the field', () => {
    renderView();
    const el = typeText('Plane morgen drei Termine');
    fireEvent.keyDown(el, { key: 'Enter', ctrlKey: true });
    expect(h.env.openAi).toHaveBeenCalledWith('Plane morgen drei Termine');
    expect(el.value).toBe('');
    expect(tasks()).toHaveLength(0);
  });
});

describe('tasks view: user lists', () => {
  it('creates a list and selects it, then deletes it and returns to today', () => {
    h.seed('tasks', [task({ title: 'X', assignee_id: tid(77) })]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Neue Liste anlegen' }));
    const name = screen.getByRole('textbox', { name: 'Name der Liste' });
    fireEvent.change(name, { target: { value: ' Einkauf ' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(tab(/^Einkauf/).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('In dieser Liste ist noch nichts.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Liste „Einkauf“ bearbeiten' }));
    expect((screen.getByRole('menuitem', { name: 'Nach links verschieben' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Liste löschen' }));
    expect(tab(/^Heute/).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('Liste „Einkauf“ gelöscht – die Tasks bleiben erhalten')).toBeTruthy();
  });
});

describe('tasks view: matrix', () => {
  it('offers the matrix through focus mode; in focus mode it shows the quadrants and moves tasks', () => {
    h.seed('tasks', [task({ id: tid(1), title: 'Wichtig', due_date: '2026-12-20', priority: 3 })]);
    const view = renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Matrix im Fokus-Modus' }));
    expect(h.env.setFocusMode).toHaveBeenCalledWith(true);
    view.unmount();
    h = createHarness(NOW, { focusMode: true });
    h.seed('tasks', [task({ id: tid(1), title: 'Wichtig', due_date: '2026-12-20', priority: 3 })]);
    render(h.wrap(<TasksView />));
    fireEvent.click(screen.getByRole('button', { name: 'Matrix' }));
    const schedule = screen.getByRole('region', { name: 'Einplanen' });
    expect(within(schedule).getByText('Wichtig')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '„Wichtig“ in anderen Quadranten verschieben' }));
    expect((screen.getByRole('menuitem', { name: 'Einplanen' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sofort erledigen' }));
    expect(byId(tid(1)).due_date).toBe(TODAY);
    expect(within(screen.getByRole('region', { name: 'Sofort erledigen' })).getByText('Wichtig')).toBeTruthy();
    expect(screen.getByText('„Wichtig“ verschoben nach Sofort erledigen')).toBeTruthy();
  });
});

describe('tasks view: midnight', () => {
  it('moves "today" on shortly after local midnight', () => {
    h.seed('tasks', [task({ title: 'Morgen fällig', due_date: '2026-12-10' })]);
    renderView();
    expect(rows()).toEqual([]);
    // 23:00 UTC is midnight in Berlin.
    h.clock.set('2026-12-09T23:00:00.050Z');
    act(() => vi.advanceTimersByTime(14 * 3_600_000 + 50));
    expect(rows()).toEqual(['Morgen fällig']);
  });
});

describe('tasks view: detail', () => {
  it('opens the detail from the title and returns to the same tab', () => {
    h.seed('tasks', [task({ title: 'Später X' })]);
    renderView();
    fireEvent.click(tab(/^Später/));
    fireEvent.click(screen.getByRole('button', { name: 'Später X' }));
    expect(screen.getByRole('textbox', { name: 'Titel' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Zurück zur Liste' }));
    expect(tab(/^Später/).getAttribute('aria-selected')).toBe('true');
    expect(ME).toBeTruthy();
  });
});
