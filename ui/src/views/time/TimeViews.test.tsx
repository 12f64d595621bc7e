// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Mutation, ReadyState, TimeEntry } from '../../core';
import { ME, OTHER, project, task, tid } from '../../tasks/testing/fixtures';
import { createHarness, type Harness } from '../../tasks/testing/harness';
import type { TasksEnv } from '../../tasks/env';
import { ProjectTimeSection } from './ProjectTimeSection';
import { TaskTimeSection } from './TaskTimeSection';
import { TimerBar } from './TimerBar';
import { msToNextSecond } from './useSecondTick';

// The harness's zone is Berlin (UTC+1): NOW is 00:30 on 14 December there.
const NOW = '2026-12-13T23:30:00.000Z';
const A = tid(1);
const B = tid(2);
const P = tid(50);
let h: Harness;

const ready = () => h.controller.getState() as ReadyState;
const entries = () => ready().timeEntries;
const entry = (id: string, task_id: string, started_at: string, ended_at: string | null, user_id = ME) =>
  ({ id, user_id, task_id, started_at, ended_at, deleted_at: null, field_clock: {} }) as unknown as TimeEntry;

function setup(over: Partial<TasksEnv> = {}, rows: object[] = []) {
  h = createHarness(NOW, over);
  h.seed('projects', [project({ id: P, name: 'Website' })]);
  h.seed('tasks', [task({ id: A, title: 'Angebot', project_id: P }), task({ id: B, title: 'Bilder', project_id: P })]);
  h.seed('time_entries', rows);
}

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderTask(id: string, onReport = vi.fn()) {
  // Re-rendered with the controller's state after every change, as the detail is.
  const view = () => h.wrap(<TaskTimeSection task={ready().tasks.find((x) => x.id === id)!} state={ready()} onReport={onReport} />);
  const r = render(view());
  h.controller.subscribe(() => r.rerender(view()));
  return { onReport };
}

describe('task time section', () => {
  it('starting B while A runs stops A at the same instant in one mutation; undo resumes A and drops B', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T23:00:00Z', null)]);
    const { onReport } = renderTask(B);
    fireEvent.click(screen.getByRole('button', { name: 'Zeit erfassen für „Bilder“' }));
    const [m, message] = onReport.mock.calls[0] as [Mutation, string];
    expect(message).toBe('Zeiterfassung gestartet: „Bilder“');
    expect(m.action).toBe('time.start');
    const running = entries().filter((e) => e.ended_at === null);
    expect(running.map((e) => e.task_id)).toEqual([B]);
    expect(entries().find((e) => e.id === tid(100))!.ended_at).toBe(running[0]!.started_at);
    act(() => void h.controller.undo(m));
    expect(entries().map((e) => [e.task_id, e.ended_at])).toEqual([[A, null]]);
  });

  it('stop: dispatches time.stop for this task entry and reports its duration; the clock counts every second', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T22:25:00Z', null), entry(tid(101), B, '2026-12-13T20:00:00Z', '2026-12-13T21:00:00Z')]);
    const { onReport } = renderTask(A);
    expect(screen.getByRole('timer').textContent).toBe('1:05:00');
    act(() => {
      h.clock.set('2026-12-13T23:30:01Z');
      vi.advanceTimersByTime(1000);
    });
    expect(screen.getByRole('timer').textContent).toBe('1:05:01');
    fireEvent.click(screen.getByRole('button', { name: 'Zeiterfassung für „Angebot“ stoppen' }));
    expect(onReport.mock.calls[0]![1]).toBe('Zeiterfassung gestoppt: „Angebot“ · 1:05 h');
    expect(entries().find((e) => e.id === tid(100))!.ended_at).not.toBeNull();
    expect(entries().find((e) => e.id === tid(101))!.ended_at).toBe('2026-12-13T21:00:00Z');
    act(() => void h.controller.undo(onReport.mock.calls[0]![0] as Mutation));
    expect(entries().find((e) => e.id === tid(100))!.ended_at).toBeNull();
  });

  it('total and today: an entry from 23:30 to 00:45 counts its part after midnight for today', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T22:30:00Z', '2026-12-13T23:45:00Z')]);
    h.clock.set('2026-12-14T08:00:00Z');
    renderTask(A);
    expect(screen.getByText('Gesamt: 1:15 h')).toBeTruthy();
    expect(screen.getByText('Heute: 0:45 h')).toBeTruthy();
  });

  it('no timer runs: nothing is scheduled for time', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T22:30:00Z', '2026-12-13T23:00:00Z')]);
    renderTask(A);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('running-timer bar', () => {
  function renderBar() {
    const toast = vi.fn();
    const view = () =>
      h.wrap(<TimerBar state={ready()} dispatch={(a, i) => h.controller.dispatch(a, i)} now={() => h.clock.now} toast={toast} />);
    const r = render(view());
    h.controller.subscribe(() => r.rerender(view()));
    return toast;
  }

  it('is absent while nothing runs', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T22:30:00Z', '2026-12-13T23:00:00Z')]);
    renderBar();
    expect(screen.queryByTestId('timer-bar')).toBeNull();
  });

  it('shows the newest running timer and stops every running timer of the user', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T22:00:00Z', null), entry(tid(101), B, '2026-12-13T23:29:00Z', null)]);
    const toast = renderBar();
    expect(screen.getByRole('group', { name: 'Laufende Zeiterfassung: Bilder' }).textContent).toContain('Läuft: „Bilder“');
    expect(screen.getByRole('timer').textContent).toBe('0:01:00');
    act(() => {
      h.clock.set('2026-12-13T23:30:02Z');
      vi.advanceTimersByTime(2000);
    });
    expect(screen.getByRole('timer').textContent).toBe('0:01:02');
    fireEvent.click(screen.getByRole('button', { name: 'Zeiterfassung für „Bilder“ stoppen' }));
    expect(entries().every((e) => e.ended_at !== null)).toBe(true);
    expect(toast.mock.calls[0]![0].message).toBe('Zeiterfassung gestoppt: „Bilder“ · 0:01 h');
    expect(screen.queryByTestId('timer-bar')).toBeNull();
  });

  it('names an unknown task when the entry task is not in the view state', () => {
    setup({}, [entry(tid(100), tid(999), '2026-12-13T23:00:00Z', null)]);
    renderBar();
    expect(screen.getByRole('group', { name: 'Laufende Zeiterfassung: Task nicht verfügbar' }).textContent).toContain('Task nicht verfügbar');
  });
});

describe('project time section', () => {
  const serverRows = [
    { task_id: A, user_id: OTHER, seconds: 3618 },
    { task_id: A, user_id: ME, seconds: 1 },
    { task_id: tid(77), user_id: OTHER, seconds: 600 },
  ];
  function renderProject() {
    const view = () => h.wrap(<ProjectTimeSection state={ready()} projectId={P} />);
    const r = render(view());
    h.controller.subscribe(() => r.rerender(view()));
  }

  it('others from the server beside the own live rows; own share; tasks largest first; the CSV saved', async () => {
    const loadTimeTotals = vi.fn(() => Promise.resolve(serverRows));
    const loadMembers = vi.fn(() => Promise.resolve([{ userId: OTHER, role: 'editor' as const, name: '=Ben' }]));
    const saveExport = vi.fn((name: string, _contents: string) => Promise.resolve(`/home/mia/Downloads/${name}`));
    setup({ loadTimeTotals, loadMembers, saveExport }, [entry(tid(100), B, '2026-12-13T21:00:00Z', '2026-12-13T23:00:00Z')]);
    renderProject();
    await act(async () => {});
    expect(loadTimeTotals).toHaveBeenCalledWith(P);
    const section = screen.getByTestId('project-time');
    expect(section.textContent).toContain('Gesamt 3:00 h');
    expect(section.textContent).toContain('Davon du: 2:00 h');
    expect(screen.queryByTestId('project-time-offline')).toBeNull();
    expect([...section.querySelectorAll('.tk-time-row')].map((li) => li.textContent)).toEqual(['Bilder2:00 h', 'Angebot1:00 h']);
    fireEvent.click(screen.getByRole('button', { name: 'CSV exportieren' }));
    await act(async () => {});
    expect(saveExport.mock.calls[0]![0]).toBe('zeiterfassung-2026-12-14.csv');
    expect(saveExport.mock.calls[0]![1]).toBe(
      '\uFEFFTask;Person;Minuten;Stunden\r\n' + "Angebot;'=Ben;60;1,01\r\n" + 'Bilder;Mia;120;2,00\r\n' + 'Summe;;180;3,01\r\n',
    );
    expect(screen.getByRole('status').textContent).toBe('Gespeichert unter /home/mia/Downloads/zeiterfassung-2026-12-14.csv');
  });

  it('an export before the member names arrived reads them first instead of writing the unknown person', async () => {
    const loadTimeTotals = vi.fn(() => Promise.resolve(serverRows));
    let answerMembers: ((list: { userId: string; role: 'editor'; name: string }[]) => void) | null = null;
    const loadMembers = vi
      .fn()
      .mockImplementationOnce(() => new Promise(() => undefined))
      .mockImplementation(() => new Promise((resolve) => (answerMembers = resolve)));
    const saveExport = vi.fn((name: string, _contents: string) => Promise.resolve(`/home/mia/Downloads/${name}`));
    setup({ loadTimeTotals, loadMembers, saveExport }, [entry(tid(100), B, '2026-12-13T21:00:00Z', '2026-12-13T23:00:00Z')]);
    renderProject();
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'CSV exportieren' }));
    await act(async () => {});
    expect(loadMembers).toHaveBeenCalledTimes(2);
    expect(saveExport).not.toHaveBeenCalled();
    await act(async () => answerMembers!([{ userId: OTHER, role: 'editor', name: 'Ben' }]));
    expect(saveExport.mock.calls[0]![1]).toContain('Angebot;Ben;60;1,01\r\n');
  });

  it('reads the totals again when an own entry of the project starts or stops', async () => {
    const loadTimeTotals = vi.fn(() => Promise.resolve([]));
    setup({ loadTimeTotals }, []);
    renderProject();
    await act(async () => {});
    expect(loadTimeTotals).toHaveBeenCalledTimes(1);
    act(() => void h.controller.dispatch('time.start', { task_id: A }));
    await act(async () => {});
    expect(loadTimeTotals).toHaveBeenCalledTimes(2);
    const running = entries()[0]!;
    act(() => void h.controller.dispatch('time.stop', { id: running.id }));
    await act(async () => {});
    expect(loadTimeTotals).toHaveBeenCalledTimes(3);
  });

  it('a failed server read shows only the own times with the offline note; a failed save shows its error', async () => {
    setup(
      { loadTimeTotals: () => Promise.resolve(null), saveExport: () => Promise.reject(new Error('disk full')) },
      [entry(tid(100), A, '2026-12-13T23:00:00Z', '2026-12-13T23:10:00Z')],
    );
    renderProject();
    await act(async () => {});
    expect(screen.getByTestId('project-time-offline').textContent).toBe('Offline: nur deine eigenen Zeiten.');
    expect(screen.getByTestId('project-time').textContent).toContain('Gesamt 0:10 h');
    expect(screen.getByTestId('project-time').textContent).not.toContain('Davon du');
    fireEvent.click(screen.getByRole('button', { name: 'CSV exportieren' }));
    await act(async () => {});
    expect(screen.getByRole('alert').textContent).toBe('Die Datei konnte nicht gespeichert werden.');
  });

  it('without rows: the empty text and a disabled export', async () => {
    setup({ loadTimeTotals: () => Promise.resolve([]), saveExport: vi.fn() }, []);
    renderProject();
    await act(async () => {});
    expect(screen.getByText('Noch keine Zeit erfasst. Starte sie im Detail einer Task.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'CSV exportieren' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId('project-time-offline')).toBeNull();
  });
});

describe('clock ticks', () => {
  it.each([
    [10_000, 9_750, 750],
    [10_000, 10_000, 1000],
    [10_400, 10_000, 600],
    [10_000, 9_001, 1],
    [10_000, 10_999, 999],
  ])('at %d with a clock started at %d the next second is %d ms away', (now, anchor, ms) => {
    expect(msToNextSecond(now, anchor)).toBe(ms);
  });

  it('the bar and the detail of the running task turn over on the same tick', () => {
    setup({}, [entry(tid(100), A, '2026-12-13T23:29:58.600Z', null)]);
    h.clock.set('2026-12-13T23:30:00.000Z');
    const view = () =>
      h.wrap(
        <>
          <TimerBar state={ready()} dispatch={(a, i) => h.controller.dispatch(a, i)} now={() => h.clock.now} toast={vi.fn()} />
          <TaskTimeSection task={ready().tasks.find((x) => x.id === A)!} state={ready()} onReport={vi.fn()} />
        </>,
      );
    render(view());
    const clocks = () => screen.getAllByRole('timer').map((c) => c.textContent);
    expect(clocks()).toEqual(['0:00:01', '0:00:01']);
    // The next whole second of the entry is 600 ms away, not 1000.
    act(() => {
      h.clock.set('2026-12-13T23:30:00.600Z');
      vi.advanceTimersByTime(600);
    });
    expect(clocks()).toEqual(['0:00:02', '0:00:02']);
  });
});
