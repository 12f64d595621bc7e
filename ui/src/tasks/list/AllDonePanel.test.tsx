// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Task } from '../../core';
import { GameReportContext, GameReportStore } from '../../views/game/report';
import { ME, OTHER, task, tid } from '../testing/fixtures';
import { createHarness } from '../testing/harness';
import { AllDonePanel } from './AllDonePanel';

// Wednesday 9 December 2026, 10:00 in Berlin.
const NOW = '2026-12-09T09:00:00.000Z';
const doneAt = (i: number, over: Partial<Task> = {}) =>
  task({ id: tid(i), title: `T${i}`, status: 'done', completed_at: `2026-12-09T0${i}:00:00Z`, ...over });

afterEach(cleanup);

describe('the all-done teaser counts what unlocks the game', () => {
  const cases: [string, Task[], { today: string; done_today: number; scored: number } | null, string[]][] = [
    ['two own tasks and a subtask done today', [doneAt(1), doneAt(2), doneAt(3, { parent_task_id: tid(1) })], null, ['Noch 1 Task bis zum Wochenspiel.', '2 von 3 erledigt']],
    ["another user's task does not count", [doneAt(1), doneAt(2), doneAt(3, { created_by: OTHER, assignee_id: OTHER })], null, ['Noch 1 Task bis zum Wochenspiel.']],
    ['a deleted task does not count', [doneAt(1), doneAt(2), doneAt(3, { deleted_at: '2026-12-09T08:30:00Z' as never })], null, ['Noch 1 Task bis zum Wochenspiel.']],
    ["the backend's count for today with one round scored", [], { today: '2026-12-09', done_today: 3, scored: 1 }, ['Zum Wochenspiel', 'Heute zählen noch 2 Runden für die Bestenliste.']],
    ["the backend's count for yesterday", [], { today: '2026-12-08', done_today: 5, scored: 0 }, ['Noch 3 Tasks bis zum Wochenspiel.', '0 von 3 erledigt']],
    ['three own tasks, every round scored', [doneAt(1), doneAt(2), doneAt(3)], { today: '2026-12-09', done_today: 0, scored: 3 }, ['Heute zählt keine Runde mehr – zum Üben geht es trotzdem.']],
  ];
  it.each(cases)('%s', (_, tasks, backend, texts) => {
    const h = createHarness(NOW);
    const report = new GameReportStore();
    if (backend) report.report({ today: backend.today, done_today: backend.done_today, scored_today: backend.scored });
    render(
      h.wrap(
        <GameReportContext.Provider value={report}>
          <AllDonePanel tasks={tasks} userId={ME} timeZone="Europe/Berlin" />
        </GameReportContext.Provider>,
      ),
    );
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
  });

  it('follows a new report and leads to the game', () => {
    const h = createHarness(NOW);
    const report = new GameReportStore();
    render(
      h.wrap(
        <GameReportContext.Provider value={report}>
          <AllDonePanel tasks={[doneAt(1), doneAt(2), doneAt(3)]} userId={ME} timeZone="Europe/Berlin" />
        </GameReportContext.Provider>,
      ),
    );
    expect(screen.getByText('Heute zählen noch 3 Runden für die Bestenliste.')).toBeTruthy();
    act(() => report.report({ today: '2026-12-09', done_today: 3, scored_today: 2 }));
    expect(screen.getByText('Heute zählt noch 1 Runde für die Bestenliste.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Zum Wochenspiel' }));
    expect(h.env.navigate).toHaveBeenCalledWith({ view: 'game' });
  });
});
