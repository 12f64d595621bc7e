// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Milestone, Project, Task } from '../../core';
import { client, list, project, task, tid } from '../../tasks/testing/fixtures';
import { createHarness, type Harness } from '../../tasks/testing/harness';
import { ProjectsView } from './ProjectsView';

// Friday 20 March 2026, 10:00 in Berlin.
const NOW = '2026-03-20T09:00:00.000Z';
let h: Harness;
let dispatch: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  h = createHarness(NOW, { toast: vi.fn() });
  dispatch = vi.spyOn(h.controller, 'dispatch');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Ready = { tasks: readonly Task[]; projects: readonly Project[]; milestones: readonly Milestone[] };
const state = () => h.controller.getState() as unknown as Ready;
const actions = () => dispatch.mock.calls.map((c: unknown[]) => c[0]);
const renderView = (props: Parameters<typeof ProjectsView>[0] = {}) => render(h.wrap(<ProjectsView {...props} />));
const groupNames = () => [...document.querySelectorAll('.tk-projects-group')].map((g) => g.getAttribute('aria-label'));
function choose(name: string, option: string) {
  fireEvent.keyDown(screen.getByRole('combobox', { name }), { key: 'Enter' });
  fireEvent.click(screen.getByRole('option', { name: option }));
}

describe('project list', () => {
  it('groups by shown area, puts projects of a deleted or unknown area under "Ohne Bereich", and restores from the archive', () => {
    const work = client({ name: 'Arbeit', sort_key: 'a1' });
    const old = client({ name: 'Alt', sort_key: 'a2', archived_at: '2026-01-01T00:00:00Z' });
    h.seed('clients', [work, old]);
    h.seed('projects', [
      project({ id: tid(1), name: 'Website', client_id: work.id }),
      project({ id: tid(2), name: 'Verwaist', client_id: tid(999) }),
      project({ id: tid(3), name: 'Alt-Archiv', client_id: old.id, archived_at: '2026-02-01T00:00:00Z' }),
    ]);
    renderView();
    expect(screen.getByRole('heading', { name: '2 aktive Projekte' })).toBeTruthy();
    expect(groupNames()).toEqual(['Arbeit', 'Ohne Bereich']);
    const unassigned = screen.getByRole('region', { name: 'Ohne Bereich' });
    expect(within(unassigned).getByRole('button', { name: 'Projekt „Verwaist“ öffnen' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Archiv anzeigen (1)' }));
    fireEvent.click(screen.getByRole('button', { name: '„Alt-Archiv“ wiederherstellen' }));
    expect(dispatch).toHaveBeenLastCalledWith('project.archive', { id: tid(3), archived: false });
    // The archived area now holds an active project again and is shown.
    expect(groupNames()).toEqual(['Arbeit', 'Alt', 'Ohne Bereich']);
  });

  it('without areas or projects shows the empty text; a new area takes the next colour and opens', () => {
    renderView();
    expect(screen.getByText('Noch keine Projekte. Lege dein erstes mit einer Vorlage an.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Neuen Bereich anlegen' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Name des Bereichs' }), { target: { value: '  Muster GmbH ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Anlegen' }));
    expect(dispatch).toHaveBeenLastCalledWith('client.create', expect.objectContaining({ name: 'Muster GmbH', color: '#8FA8FF' }));
    expect(h.env.toast).toHaveBeenLastCalledWith(expect.objectContaining({ message: 'Bereich „Muster GmbH“ angelegt' }));
    expect(screen.getByRole('heading', { name: 'Muster GmbH' })).toBeTruthy();
  });
});

describe('new-project form', () => {
  it('creates a client project with the month-end target: four tasks, only "Abnahme" dated, then opens the detail', () => {
    renderView({ create: 'Relaunch' });
    expect((screen.getByRole('textbox', { name: 'Name' }) as HTMLInputElement).value).toBe('Relaunch');
    // 20 March: this month's end is 11 days away, so the choices start with March; "Offen" is the default.
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toEqual(['Ende Mär', 'Ende Apr', 'Ende Mai', 'Datum wählen …']);
    expect(screen.getByRole('button', { pressed: true }).textContent).toBe('Offen');
    fireEvent.click(screen.getByRole('button', { name: 'Ende Mai' }));
    fireEvent.click(screen.getByRole('radio', { name: /Kundenprojekt/ }));
    expect(screen.getByText('4 Start-Tasks')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Projekt anlegen' }));

    const created = state().projects.find((p) => p.name === 'Relaunch')!;
    expect(created).toMatchObject({ target_date: '2026-05-31', template_key: 'client' });
    const own = state().tasks.filter((x) => x.project_id === created.id);
    expect([...own].sort((a, b) => (a.sort_key < b.sort_key ? -1 : 1)).map((x) => x.title)).toEqual(['Kick-off', 'Anforderungen', 'Angebot', 'Zugänge']);
    expect(state().milestones.filter((m) => m.project_id === created.id).map((m) => [m.title, m.due_date])).toEqual([
      ['Angebot angenommen', null],
      ['Abnahme', '2026-05-31'],
    ]);
    expect(screen.getByRole('heading', { name: 'Relaunch' })).toBeTruthy();
  });

  it('keeps the submit disabled for a blank name', () => {
    renderView({ create: '   ' });
    expect((screen.getByRole('button', { name: 'Projekt anlegen' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('project detail', () => {
  const P = tid(1);
  function seedProject(over: Partial<Project> = {}) {
    h.seed('projects', [project({ id: P, name: 'Website', ...over })]);
  }

  it('shows figures and the automatic status; unchanged choices dispatch nothing, a new one does', () => {
    seedProject({ target_date: '2026-03-25' });
    h.seed('tasks', [task({ id: tid(10), title: 'Alt', project_id: P, due_date: '2026-03-17' }), task({ id: tid(11), title: 'Fertig', project_id: P, status: 'done', completed_at: '2026-03-19T10:00:00Z' })]);
    renderView({ projectId: P });
    expect(screen.getByText('Kritisch')).toBeTruthy();
    expect(document.querySelector('.tk-project-figures [data-alert="true"] dd')!.textContent).toBe('1');

    choose('Status', 'Automatisch (Kritisch)');
    fireEvent.click(screen.getByRole('button', { name: 'Aktionen für „Website“' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Umbenennen' }));
    fireEvent.click(screen.getByRole('button', { name: 'Speichern' }));
    expect(dispatch).not.toHaveBeenCalled();

    choose('Status', 'Im Plan');
    expect(dispatch).toHaveBeenLastCalledWith('project.set_status', { id: P, status: 'on_track' });
    expect(screen.getByText('Im Plan · manuell').getAttribute('title')).toBe('Status manuell gesetzt');
  });

  it('offers active areas plus the archived current one; a deleted current area reads "Kein Bereich"', () => {
    const a = client({ name: 'Aktiv', sort_key: 'a1' });
    const arch = client({ name: 'Archiviert', sort_key: 'a2', archived_at: '2026-01-01T00:00:00Z' });
    h.seed('clients', [a, arch]);
    seedProject({ client_id: arch.id });
    const view = renderView({ projectId: P });
    fireEvent.keyDown(screen.getByRole('combobox', { name: 'Bereich' }), { key: 'Enter' });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Kein Bereich', 'Aktiv', 'Archiviert']);
    fireEvent.keyDown(screen.getByRole('combobox', { name: 'Bereich' }), { key: 'Escape' });
    view.unmount();

    h.seed('projects', [project({ id: P, name: 'Website', client_id: tid(999) })]);
    renderView({ projectId: P });
    expect(screen.getByRole('combobox', { name: 'Bereich' }).textContent).toContain('Kein Bereich');
    choose('Bereich', 'Aktiv');
    expect(dispatch).toHaveBeenLastCalledWith('project.assign_client', { id: P, client_id: a.id });
  });

  it('adds a task after the greatest sort key, groups doing before open, and completes with the usual toast', () => {
    seedProject();
    h.seed('tasks', [task({ id: tid(10), title: 'Offen', project_id: P, sort_key: 'a5' }), task({ id: tid(11), title: 'Läuft', project_id: P, status: 'doing' })]);
    renderView({ projectId: P });
    expect([...document.querySelectorAll('.tk-project-task-group-head')].map((x) => x.textContent)).toEqual(['In Arbeit · 1', 'Offen · 1']);
    const input = screen.getByRole('textbox', { name: 'Neue Task in „Website“' });
    fireEvent.change(input, { target: { value: 'Neu' } });
    fireEvent.submit(input.closest('form')!);
    const added = state().tasks.find((x) => x.title === 'Neu')!;
    expect(added.project_id).toBe(P);
    expect(added.sort_key > 'a5').toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: '„Offen“ erledigt' }));
    expect(dispatch).toHaveBeenLastCalledWith('task.complete', { id: tid(10) });
    expect(h.env.toast).toHaveBeenLastCalledWith(expect.objectContaining({ message: '„Offen“ erledigt' }));
  });

  it('opens a task in place with the task detail and returns to the project on close', () => {
    seedProject();
    h.seed('tasks', [task({ id: tid(10), title: 'Angebot', project_id: P })]);
    renderView({ projectId: P });
    fireEvent.click(screen.getByRole('button', { name: 'Angebot' }));
    expect(document.querySelector('.tk-project-detail')).toBeNull();
    expect(screen.getByDisplayValue('Angebot')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Zurück zur Liste' }));
    expect(document.querySelector('.tk-project-detail')).not.toBeNull();
  });

  it('says when the project no longer exists', () => {
    renderView({ projectId: tid(77) });
    expect(screen.getByText('Dieses Projekt gibt es nicht mehr.')).toBeTruthy();
  });
});

describe('area detail', () => {
  it('stores changed notes on blur only, and assigns a list', () => {
    const a = client({ name: 'Arbeit', notes: 'Frau Muster' });
    h.seed('clients', [a]);
    h.seed('lists', [list({ id: tid(40), name: 'Einkauf', sort_key: 'a1' })]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: 'Arbeit' }));
    const notes = screen.getByRole('textbox', { name: 'Notizen' });
    fireEvent.blur(notes);
    expect(dispatch).not.toHaveBeenCalled();
    fireEvent.change(notes, { target: { value: '' } });
    fireEvent.blur(notes);
    expect(dispatch).toHaveBeenLastCalledWith('client.update', { id: a.id, patch: { notes: null } });
    choose('Liste zuordnen', 'Einkauf');
    expect(dispatch).toHaveBeenLastCalledWith('list.assign_client', { id: tid(40), client_id: a.id });
  });
});

describe('board (focus mode)', () => {
  it('moves cards: to done completes, done to "In Arbeit" clears completed_at, done to open reopens', () => {
    h = createHarness(NOW, { toast: vi.fn(), focusMode: true });
    dispatch = vi.spyOn(h.controller, 'dispatch');
    const P = tid(1);
    h.seed('projects', [project({ id: P, name: 'Website' })]);
    h.seed('tasks', [task({ id: tid(10), title: 'Karte', project_id: P })]);
    renderView();
    fireEvent.click(screen.getByRole('button', { name: '„Website“ im Board öffnen' }));
    const column = (name: string) => screen.getByRole('region', { name });

    fireEvent.click(screen.getByRole('button', { name: '„Karte“ nach „In Arbeit“ verschieben' }));
    expect(dispatch).toHaveBeenLastCalledWith('task.update', { id: tid(10), patch: { status: 'doing' } });
    fireEvent.click(screen.getByRole('button', { name: '„Karte“ nach „Erledigt“ verschieben' }));
    expect(dispatch).toHaveBeenLastCalledWith('task.complete', { id: tid(10) });
    expect(h.env.playPop).toHaveBeenCalled();
    expect(within(column('Erledigt')).getByText('Karte')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '„Karte“ nach „In Arbeit“ verschieben' }));
    expect(dispatch).toHaveBeenLastCalledWith('task.update', { id: tid(10), patch: { status: 'doing', completed_at: null } });
    expect(state().tasks.find((x) => x.id === tid(10))).toMatchObject({ status: 'doing', completed_at: null });

    // Drag and drop onto a column.
    const card = within(column('In Arbeit')).getByText('Karte').closest('li')!;
    fireEvent.dragStart(card);
    fireEvent.dragOver(column('Offen'));
    fireEvent.drop(column('Offen'));
    expect(dispatch).toHaveBeenLastCalledWith('task.update', { id: tid(10), patch: { status: 'todo' } });
    expect(h.env.toast).toHaveBeenLastCalledWith(expect.objectContaining({ message: '„Karte“ nach „Offen“ verschoben' }));
    expect(actions()).toEqual(['task.update', 'task.complete', 'task.update', 'task.update']);
  });
});

describe('portfolio (focus mode)', () => {
  it('shows a row per active project with its next open milestone and target marker; the name button and a click on the hint open the board', () => {
    h = createHarness(NOW, { toast: vi.fn(), focusMode: true });
    const [A, B] = [tid(1), tid(2)];
    h.seed('projects', [project({ id: A, name: 'Website', target_date: '2026-04-10' }), project({ id: B, name: 'Umzug', target_date: null })]);
    h.seed('tasks', [task({ id: tid(10), project_id: A }), task({ id: tid(11), project_id: B })]);
    const ms = (id: number, title: string, due: string | null, done: string | null = null) =>
      ({ id: tid(id), project_id: A, title, due_date: due, done_at: done, sort_key: 'a0', deleted_at: null, field_clock: {} }) as Milestone;
    h.seed('milestones', [ms(20, 'Abnahme', '2026-04-08'), ms(21, 'Entwurf', '2026-03-25'), ms(22, 'Start', '2026-03-01', '2026-03-02T00:00:00Z')]);
    renderView();

    const rows = screen.getAllByRole('row').slice(1);
    expect(rows.map((r) => within(r).getByRole('rowheader').textContent)).toEqual(['Website' + 'Entwurf · 25. März', 'Umzug' + 'ohne Zieldatum']);
    expect(within(rows[0]!).getByRole('img', { name: 'Zieldatum 10. Apr.' })).toBeTruthy();
    expect(within(rows[1]!).queryByRole('img')).toBeNull();

    fireEvent.click(within(rows[1]!).getByText('ohne Zieldatum'));
    expect(screen.getByRole('tab', { name: 'Board' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByRole('tab', { name: 'Portfolio' }));
    fireEvent.click(screen.getByRole('button', { name: '„Website“ im Board öffnen' }));
    expect(screen.getByRole('tab', { name: 'Board' }).getAttribute('aria-selected')).toBe('true');
  });
});
