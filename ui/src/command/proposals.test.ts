import { describe, expect, it } from 'vitest';
import { draftOf, durationOf, isValidDraft, proposalOf, type Draft } from './proposals';

describe('durationOf', () => {
  it.each<[unknown, number | null]>([
    [30, 30], ['45', 45], ['5', 5], [4, null], ['4.4', null], ['0', null], ['-10', null], ['', null], ['abc', null],
    [null, null], [undefined, null], [12.6, 13], ['2000', 1440], [Number.NaN, null], [Infinity, null],
  ])('%j → %j', (value, expected) => {
    expect(durationOf(value)).toBe(expected);
  });
});

describe('draftOf', () => {
  it.each<[string, Parameters<typeof draftOf>[0], Draft]>([
    ['a full task', { action: 'task.create', payload: { title: 'A', due_date: '2026-12-10', due_time: '10:00:00', duration_min: 30, project_id: 'p1' } },
      { kind: 'task', title: 'A', date: '2026-12-10', time: '10:00', durationMin: 30, projectId: 'p1' }],
    ['malformed task fields become empty', { action: 'task.create', payload: { title: 7, due_date: '10.12.2026', due_time: '25:00', duration_min: 'lang', project_id: '' } },
      { kind: 'task', title: '', date: null, time: null, durationMin: null, projectId: null }],
    ['a time without a date is kept (and makes the row invalid)', { action: 'task.create', payload: { title: 'B', due_time: '09:30' } },
      { kind: 'task', title: 'B', date: null, time: '09:30', durationMin: null, projectId: null }],
    ['a project', { action: 'project.create', payload: { name: 'Umzug', target_date: '2027-01-15' } }, { kind: 'project', name: 'Umzug', targetDate: '2027-01-15' }],
    ['a project with a bad target date', { action: 'project.create', payload: { name: 'Umzug', target_date: 'bald' } }, { kind: 'project', name: 'Umzug', targetDate: null }],
    ['a list', { action: 'list.create', payload: { name: 'Privat' } }, { kind: 'list', name: 'Privat' }],
  ])('%s', (_name, proposal, expected) => {
    expect(draftOf(proposal)).toEqual(expected);
  });
});

describe('isValidDraft', () => {
  const task = (over: Partial<Extract<Draft, { kind: 'task' }>>): Draft => ({ kind: 'task', title: 'T', date: null, time: null, durationMin: null, projectId: null, ...over });
  it.each<[string, Draft, boolean]>([
    ['task with a title', task({}), true],
    ['task with a blank title', task({ title: '  ' }), false],
    ['task with date and time', task({ date: '2026-12-10', time: '10:00' }), true],
    ['task with a time but no date', task({ time: '10:00' }), false],
    ['project with a name', { kind: 'project', name: 'P', targetDate: null }, true],
    ['project without a name', { kind: 'project', name: ' ', targetDate: '2026-12-10' }, false],
    ['list without a name', { kind: 'list', name: '' }, false],
  ])('%s → %s', (_name, draft, valid) => {
    expect(isValidDraft(draft)).toBe(valid);
  });
});

describe('proposalOf', () => {
  it.each<[string, Draft, { action: string; payload: Record<string, unknown> }]>([
    ['a task sends only the fields it has, trimmed', { kind: 'task', title: ' A ', date: '2026-12-10', time: null, durationMin: null, projectId: null },
      { action: 'task.create', payload: { title: 'A', due_date: '2026-12-10' } }],
    ['a full task', { kind: 'task', title: 'A', date: '2026-12-10', time: '10:00', durationMin: 30, projectId: 'p1' },
      { action: 'task.create', payload: { title: 'A', due_date: '2026-12-10', due_time: '10:00', duration_min: 30, project_id: 'p1' } }],
    ['a project', { kind: 'project', name: ' Umzug', targetDate: '2027-01-15' }, { action: 'project.create', payload: { name: 'Umzug', target_date: '2027-01-15' } }],
    ['a list', { kind: 'list', name: 'Privat ' }, { action: 'list.create', payload: { name: 'Privat' } }],
  ])('%s', (_name, draft, expected) => {
    expect(proposalOf({ id: 'x', draft, selected: true })).toEqual({ id: 'x', ...expected });
  });
});
