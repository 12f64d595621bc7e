// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppNotification, CalendarEvent, Connection, ServerData, Task } from '../../core';
import { ME, project, task, tid } from '../../tasks/testing/fixtures';
import { createHarness, type Harness } from '../../tasks/testing/harness';
import { HOLD_MS } from '../../tasks/list/useHolds';
import { HomeView } from './HomeView';
import type { NotificationOps } from './logic/notifications';

// Friday 20 March 2026, 10:02 in Berlin.
const NOW = '2026-03-20T09:02:00.000Z';
const TODAY = '2026-03-20';
let h: Harness;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  h = createHarness(NOW, { toast: vi.fn() });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const serverData = (data: Partial<ServerData>) =>
  act(() => (h.controller as unknown as { setServerData(d: Partial<ServerData>): void }).setServerData(data));
const notification = (id: string, kind: string, payload: Record<string, unknown>): AppNotification => ({ id, kind, payload, read_at: null, created_at: NOW });
const tasks = () => (h.controller.getState() as unknown as { tasks: readonly Task[] }).tasks;
const view = (ops: NotificationOps = {}) => render(h.wrap(<HomeView ops={ops} />));

describe('greeting', () => {
  it('greets by the hour with the name, the long date and the summary', () => {
    h.seed('tasks', [task({ due_date: TODAY }), task({ due_date: '2026-03-18' })]);
    view();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Guten Morgen, Mia');
    expect(screen.getByText('Freitag, 20. März')).toBeTruthy();
    expect(screen.getByText('Heute sind noch 2 Tasks offen, davon 1 überfällig.')).toBeTruthy();
  });
});

describe('notifications', () => {
  it('an assignment whose task is gone has no "Öffnen"; one whose task exists opens it and leaves', () => {
    h.seed('tasks', [task({ id: tid(7), title: 'Angebot schreiben', due_date: '2026-03-25' })]);
    view({ dismiss: vi.fn() });
    serverData({
      notifications: [
        notification('n1', 'task_assigned', { task_id: tid(7), by_name: 'Ben' }),
        notification('n2', 'task_assigned', { task_id: tid(8), by_name: 'Ben' }),
        notification('n3', 'digest', {}),
      ],
    });
    const rows = () => [...document.querySelectorAll('.tk-home-notification')];
    expect(rows().map((r) => r.querySelector('.tk-home-notification-text')!.textContent)).toEqual([
      'Ben hat dir „Angebot schreiben“ zugewiesen',
      'Dir wurde eine Task zugewiesen',
    ]);
    expect(rows()[1]!.textContent).not.toContain('Öffnen');
    fireEvent.click(screen.getByRole('button', { name: 'Öffnen' }));
    expect(h.env.navigate).toHaveBeenCalledWith({ view: 'tasks', taskId: tid(7) });
    expect(rows()).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Hinweis ausblenden' }));
    expect(document.querySelector('.tk-home-notes')).toBeNull();
  });

  it('accepts an invitation, keeps the result line and opens the project; failures show their code', async () => {
    h.seed('projects', [project({ id: tid(3), name: 'Garten' })]);
    const accept = vi.fn().mockResolvedValueOnce({ ok: false, code: 'offline' }).mockResolvedValueOnce({ ok: true, projectId: tid(3), clientId: null });
    view({ accept });
    serverData({ notifications: [notification('n1', 'invite', { invite_id: 'i1', project_id: tid(3), name: 'Garten', by_name: 'Eva' })] });
    expect(screen.getByText('Eva lädt dich zu „Garten“ ein')).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Annehmen' })));
    expect(screen.getByRole('alert').textContent).toBe('Annehmen braucht eine Verbindung.');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Annehmen' })));
    expect(accept).toHaveBeenCalledWith('i1');
    expect(screen.getByRole('status').textContent).toBe('Du bist jetzt in „Garten“.');
    expect(screen.queryByRole('button', { name: 'Annehmen' })).toBeNull();
    expect(h.env.navigate).toHaveBeenCalledWith({ view: 'projects', projectId: tid(3) });
  });

  it('without the controller operations the rows show without accept and dismiss', () => {
    view();
    serverData({ notifications: [notification('n1', 'invite', { invite_id: 'i1', name: 'Garten' })] });
    expect(screen.getByText('Einladung zu „Garten“')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Annehmen' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Hinweis ausblenden' })).toBeNull();
  });
});

describe('today first', () => {
  it('holds a completed row, then shows the all-done teaser; the heading counts done of total', () => {
    h.seed('tasks', [
      task({ id: tid(1), title: 'Letzte', due_date: TODAY, due_time: '14:30' }),
      task({ id: tid(2), status: 'done', due_date: TODAY, completed_at: '2026-03-20T08:00:00.000Z' }),
      task({ id: tid(3), status: 'done', due_date: TODAY, completed_at: '2026-03-20T08:30:00.000Z' }),
    ]);
    view();
    expect(screen.getByText('Heute ist noch 1 Task offen.')).toBeTruthy();
    expect(screen.getByText('2 von 3 erledigt')).toBeTruthy();
    expect(screen.getByText('Persönlich')).toBeTruthy();
    expect(document.querySelector(`[data-task-id="${tid(1)}"] .tk-task-meta`)!.textContent).toBe('Persönlich · fällig 14:30');
    fireEvent.click(screen.getByRole('checkbox', { name: /Letzte/ }));
    expect(document.querySelector(`[data-task-id="${tid(1)}"]`)?.getAttribute('data-leaving')).toBe('true');
    expect(h.env.toast).toHaveBeenCalledWith(expect.objectContaining({ message: '„Letzte“ erledigt' }));
    act(() => vi.advanceTimersByTime(HOLD_MS));
    expect(screen.getByText('Alles gepoppt.')).toBeTruthy();
    expect(screen.getByText('Erledigt (3)')).toBeTruthy();
    expect(screen.getByText('Alles erledigt. Zeit für eine kurze Pause.')).toBeTruthy();
  });

  it('adds a task for today from the inline form; Escape closes it without creating', () => {
    h.seed('tasks', [task({ sort_key: 'a5', due_date: '2026-04-01' })]);
    view();
    fireEvent.click(screen.getByRole('button', { name: 'Task' }));
    const field = screen.getByRole('textbox', { name: 'Task für heute' });
    expect(document.activeElement).toBe(field);
    expect(screen.getByRole('button', { name: 'Anlegen' })).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: '  Milch holen ' } });
    fireEvent.submit(field.closest('form')!);
    const made = tasks().find((x) => x.title === 'Milch holen')!;
    expect(made.due_date).toBe(TODAY);
    expect(made.sort_key > 'a5').toBe(true);
    expect(h.env.toast).toHaveBeenCalledWith(expect.objectContaining({ message: '„Milch holen“ für heute angelegt' }));
    fireEvent.click(screen.getByRole('button', { name: 'Task' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Task für heute' }), { target: { value: 'nein' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Task für heute' }), { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: 'Task für heute' })).toBeNull();
    expect(tasks()).toHaveLength(2);
  });
});

describe('calendar glance', () => {
  const connection = { id: 'c1', provider: 'google', status: 'active' } as Connection;
  const event = (id: string, from: string, to: string, over: Partial<CalendarEvent> = {}) =>
    ({ id, integration_id: 'c1', calendar_id: 'k', calendar_name: 'Arbeit', title: id, starts_at: from, ends_at: to, all_day: false, start_date: null, end_date: null, busy: true, ...over }) as CalendarEvent;

  it('hints without a connection; with one lists the next events and the free slots', () => {
    view();
    expect(screen.getByText(/Sobald ein Kalender/)).toBeTruthy();
    serverData({
      connections: [connection],
      events: [event('Standup', '2026-03-20T09:40:00.000Z', '2026-03-20T10:10:00.000Z'), event('Ganztags', '2026-03-20T00:00:00.000Z', '2026-03-21T00:00:00.000Z', { all_day: true, busy: false })],
    });
    expect(screen.getByText('Standup')).toBeTruthy();
    expect(screen.getByText('10:40 – 11:10 · Arbeit')).toBeTruthy();
    expect(screen.queryByText('Ganztags')).toBeNull();
    expect(screen.getByTestId('home-free').textContent).toBe('Frei: 10:05 – 10:40 · 11:10 – 18:00');
    expect(screen.getByRole('button', { name: 'Kalender öffnen' })).toBeTruthy();
  });
});
