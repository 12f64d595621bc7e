import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ActionInputError, CoreError, PlanError, UnknownActionError } from '../errors';
import { buildMutation } from '../mutations/build';
import { S, n, seededStore, testContext, u } from '../testing/fixtures';
import { PLAN_CASES } from '../testing/planCases';
import { actionNames, catalogue, getAction, isOnlineAction } from './catalogue';

describe('every action plans its operations, inverse and entity ids', () => {
  it.each(PLAN_CASES.map((c) => [c.label ? `${c.action} (${c.label})` : c.action, c] as const))('%s', (_name, c) => {
    const ctx = testContext(seededStore());
    const m = buildMutation(c.action, ctx, c.input);
    expect(m.ops.map(({ hlc: _hlc, ...rest }) => rest)).toEqual(c.ops);
    expect(m.inverse).toEqual(c.inverse);
    expect(m.entity_ids).toEqual(c.ids);
    expect(m.action).toBe(c.action);
    expect(m.actor).toBe('user');
    // One tick per operation: strictly increasing stamps.
    expect(m.ops.every((o, i) => i === 0 || o.hlc > m.ops[i - 1]!.hlc)).toBe(true);
  });

  it('covers the whole catalogue', () => {
    expect(new Set(PLAN_CASES.map((c) => c.action))).toEqual(new Set(actionNames));
  });
});

describe('catalogue lookups', () => {
  it('marks online-only and confirmation-requiring actions', () => {
    const online = actionNames.filter(isOnlineAction);
    expect(online).toEqual([
      'member.invite',
      'invite.cancel',
      'member.set_role',
      'member.remove',
      'share.create',
      'share.revoke',
      'notification.read',
      'google.disconnect',
      'google.configure_tasks',
      'google.set_tasks_account',
      'integration.disconnect',
      'integration.select_calendars',
      'integration.set_blocks_target',
    ]);
    const confirm = actionNames.filter((a) => catalogue.get(a)!.requiresConfirmation);
    expect(confirm.sort()).toEqual(['google.disconnect', 'google.set_tasks_account', 'integration.disconnect', 'member.invite', 'member.remove']);
  });

  it('refuses unknown names', () => {
    expect(() => getAction('task.fly')).toThrow(new UnknownActionError('task.fly'));
    expect(() => getAction('task.fly')).toThrow('Unbekannte Aktion task.fly');
    expect(isOnlineAction('task.fly')).toBe(false);
    expect(() => buildMutation('task.fly', testContext(seededStore()), {})).toThrow(UnknownActionError);
  });
});

describe('input checks', () => {
  const issuesOf = (action: string, input: unknown) => {
    try {
      buildMutation(action, testContext(seededStore()), input);
    } catch (e) {
      expect(e).toBeInstanceOf(ActionInputError);
      expect((e as Error).message).toBe(`Ungültige Eingabe für ${action}`);
      return (e as ActionInputError).issues.map((i) => ({ path: i.path.join('.'), message: i.message }));
    }
    throw new Error('expected ActionInputError');
  };

  it.each([
    ['task.create', { title: 'x', due_time: '10:00' }, { path: 'due_time', message: 'Uhrzeit braucht ein Datum' }],
    ['task.create', { title: 'x', recurrence_rule: 'FREQ=DAILY', due_date: null }, { path: 'recurrence_rule', message: 'Wiederholung braucht ein Datum' }],
    ['task.create', { title: 'x', due_date: '2025-1-1' }, { path: 'due_date', message: 'YYYY-MM-DD' }],
    ['task.create', { title: 'x', due_date: '2026-02-30' }, { path: 'due_date', message: 'YYYY-MM-DD' }],
    ['task.create', { title: 'x', due_date: '2026-13-01' }, { path: 'due_date', message: 'YYYY-MM-DD' }],
    ['task.create', { title: 'x', due_date: '2025-01-01', due_time: '24:00' }, { path: 'due_time', message: 'HH:MM' }],
    ['task.create', { title: 'x', sort_key: 'a00' }, { path: 'sort_key', message: 'ungültiger Sortierschlüssel' }],
    ['task.update', { id: S.task, patch: {} }, { path: 'patch', message: 'leere Änderung' }],
    ['client.create', { name: 'x', color: 'red' }, { path: 'color', message: 'Farbe als #RRGGBB' }],
    ['member.invite', { email: 'a@b.de', role: 'editor' }, { path: '', message: 'genau ein Ziel: project_id oder client_id' }],
    ['member.invite', { project_id: S.project, client_id: S.client, email: 'a@b.de', role: 'editor' }, { path: '', message: 'genau ein Ziel: project_id oder client_id' }],
    ['note.create', { project_id: S.project, client_id: S.client }, { path: 'client_id', message: 'Projekt oder Bereich, nicht beides' }],
    ['note.update', { id: S.note, patch: { project_id: S.project, client_id: S.client } }, { path: 'patch.client_id', message: 'Projekt oder Bereich, nicht beides' }],
    ['time.update', { id: S.entryEnded, patch: { started_at: '2025-01-01T10:00:00Z', ended_at: '2025-01-01T09:00:00Z' } }, { path: 'patch.ended_at', message: 'Ende vor Beginn' }],
    [
      'google.configure_tasks',
      { id: S.connection, config: { mode: 'lists', lists: [{ id: 'a', target: 'new' }, { id: 'a', target: 'new' }] } },
      { path: 'config.lists.1.id', message: 'doppelte Google-Liste' },
    ],
    [
      'google.configure_tasks',
      { id: S.connection, config: { mode: 'lists', lists: [{ id: 'a', target: S.list }, { id: 'b', target: S.list.toUpperCase() }] } },
      { path: 'config.lists.1.target', message: 'doppeltes Ziel' },
    ],
    [
      'integration.select_calendars',
      { id: S.connection, selection: Object.fromEntries(Array.from({ length: 201 }, (_, i) => [`c${i}`, true])) },
      { path: 'selection', message: 'zu viele Kalender' },
    ],
  ])('%s %j → %j', (action, input, issue) => {
    expect(issuesOf(action, input)).toContainEqual(issue);
  });

  it('a subtask of a subtask is refused by the plan', () => {
    expect(() => buildMutation('subtask.create', testContext(seededStore()), { parent_task_id: S.subtask, title: 'x' })).toThrow(
      new PlanError('Unteraufgaben haben keine Unteraufgaben'),
    );
  });

  it('a subtask of an unknown parent has no project', () => {
    const m = buildMutation('subtask.create', testContext(seededStore()), { parent_task_id: u(0xfeed), title: 'x' });
    expect(m.ops[0]!.values.project_id).toBeNull();
  });

  it('time.stop with an end before the start stores the start', () => {
    const m = buildMutation('time.stop', testContext(seededStore()), { id: S.entryRunning, ended_at: '2025-01-01T07:00:00Z' });
    expect(m.ops[0]!.values).toEqual({ ended_at: '2025-01-01T08:00:00.000Z' });
  });

  it('bad input of any shape throws only ActionInputError or a named core error', () => {
    const anything = fc.anything({ maxDepth: 2, withNullPrototype: false });
    const inputs = fc.oneof(
      anything,
      fc.dictionary(fc.constantFrom('id', 'title', 'patch', 'name', 'task_id', 'project_id', 'client_id', 'sort_key', 'due_date', 'archived'), anything),
    );
    fc.assert(
      fc.property(fc.constantFrom(...actionNames), inputs, (action, input) => {
        const store = seededStore();
        const before = store.changeCount;
        try {
          buildMutation(action, testContext(store), input);
        } catch (e) {
          expect(e instanceof ActionInputError || e instanceof CoreError).toBe(true);
          if (e instanceof ActionInputError) expect(e.issues.length).toBeGreaterThan(0);
        }
        // Building never writes to the replica.
        expect(store.changeCount).toBe(before);
      }),
      { numRuns: 3000 },
    );
  });
});

describe('mutation record', () => {
  it('is frozen, carries the validated payload and shares nothing with the input', () => {
    const input = { id: S.task, patch: { notes: ' x ' } };
    const m = buildMutation('task.update', testContext(seededStore(), undefined, 'ai'), input);
    expect(m.actor).toBe('ai');
    expect(m.payload).toEqual({ id: S.task, patch: { notes: ' x ' } });
    expect(Object.isFrozen(m.ops[0]!.values)).toBe(true);
    input.patch.notes = 'changed';
    expect(m.payload).toEqual({ id: S.task, patch: { notes: ' x ' } });
    expect(m.client_id).toBe(n(1));
  });
});
