import { describe, expect, it } from 'vitest';
import type { Client, Project, Task } from '../../../core';
import { TextCatalogue } from '../../../texts/catalogue';
import {
  boardMove,
  groupByArea,
  monthEndChoices,
  monthShares,
  nextAreaColor,
  orderActive,
  orderArchived,
  PALETTE,
  projectInfos,
  projectStatus,
  projectFigures,
  templateInput,
  timeline,
  timelineColumn,
  timelinePosition,
} from './projects';

const TODAY = '2026-03-20';
const collator = new Intl.Collator('de', { sensitivity: 'base' });

function task(over: Partial<Task> & { id: string }): Task {
  return {
    created_by: 'u', assignee_id: null, project_id: 'p', list_id: null, parent_task_id: null, title: over.id, notes: null,
    status: 'todo', priority: 0, due_date: null, due_time: null, duration_min: null, recurrence_rule: null, source: 'manual',
    sort_key: 'a0', completed_at: null, created_at: '2026-01-01T00:00:00Z', deleted_at: null, field_clock: {}, ...over,
  } as Task;
}
function project(over: Partial<Project> & { id: string }): Project {
  return {
    owner_id: 'u', name: over.id, color: PALETTE[0], target_date: null, status_override: null, template_key: 'empty',
    client_id: null, archived_at: null, deleted_at: null, field_clock: {}, ...over,
  } as Project;
}
function area(over: Partial<Client> & { id: string }): Client {
  return { owner_id: 'u', name: over.id, color: PALETTE[0], notes: null, sort_key: 'a0', archived_at: null, deleted_at: null, field_clock: {}, ...over } as Client;
}

describe('automatic status', () => {
  const cases: [string, Partial<Project>, Partial<Task>[], string, boolean][] = [
    ['no tasks, target in 5 days: progress 0 is below 0.7', { target_date: '2026-03-25' }, [], 'at_risk', false],
    ['no tasks, target in 8 days', { target_date: '2026-03-28' }, [], 'on_track', false],
    ['no tasks, target today', { target_date: TODAY }, [], 'at_risk', false],
    ['one open task 1 day overdue', {}, [{ due_date: '2026-03-19' }], 'at_risk', false],
    ['one open task 2 days overdue is not yet critical', {}, [{ due_date: '2026-03-18' }], 'at_risk', false],
    ['one open task 3 days overdue', {}, [{ due_date: '2026-03-17' }], 'critical', false],
    ['a done task long overdue does not count', {}, [{ due_date: '2026-01-01', status: 'done' }], 'on_track', false],
    ['target yesterday, all done', { target_date: '2026-03-19' }, [{ status: 'done' }], 'on_track', false],
    ['target yesterday, an open task remains', { target_date: '2026-03-19' }, [{ status: 'done' }, {}], 'critical', false],
    ['target in 3 days, 3 of 4 done (0.75)', { target_date: '2026-03-23' }, [{ status: 'done' }, { status: 'done' }, { status: 'done' }, {}], 'on_track', false],
    ['manual mark replaces a critical status', { status_override: 'on_track' }, [{ due_date: '2026-03-01' }], 'on_track', true],
  ];
  it.each(cases)('%s', (_, p, ts, expected, manual) => {
    const figures = projectFigures(ts.map((t, i) => task({ id: `t${i}`, ...t })), TODAY);
    const info = projectStatus(project({ id: 'p', ...p }), figures, TODAY);
    expect(info.status).toBe(expected);
    expect(info.manual).toBe(manual);
  });

  it('the manual mark keeps the automatic status for the "Automatisch" choice', () => {
    const figures = projectFigures([task({ id: 't', due_date: '2026-03-01' })], TODAY);
    expect(projectStatus(project({ id: 'p', status_override: 'on_track' }), figures, TODAY).automatic).toBe('critical');
  });

  it('figures count top-level, not deleted tasks of the project only', () => {
    const tasks = [
      task({ id: 'a', status: 'done' }),
      task({ id: 'b', status: 'doing', due_date: '2026-03-19' }),
      task({ id: 'c', parent_task_id: 'a' }),
      task({ id: 'd', project_id: 'other' }),
      task({ id: 'e', deleted_at: '2026-03-01T00:00:00Z' as unknown as null }),
    ];
    const f = projectInfos([project({ id: 'p' })], tasks, TODAY).get('p')!.figures;
    expect(f).toMatchObject({ total: 2, done: 1, open: 1, doing: 1, overdue: 1, progress: 0.5 });
  });
});

describe('month-end choices', () => {
  it.each([
    ['26 March: the month ends in 5 days, so start in April', '2026-03-26', ['2026-04-30', '2026-05-31', '2026-06-30']],
    ['20 March: 11 days left', '2026-03-20', ['2026-03-31', '2026-04-30', '2026-05-31']],
    ['24 March: exactly 7 days left keeps March', '2026-03-24', ['2026-03-31', '2026-04-30', '2026-05-31']],
    ['25 March: 6 days left', '2026-03-25', ['2026-04-30', '2026-05-31', '2026-06-30']],
    ['February of a leap year', '2028-02-10', ['2028-02-29', '2028-03-31', '2028-04-30']],
    ['late February of a leap year', '2028-02-25', ['2028-03-31', '2028-04-30', '2028-05-31']],
    ['across the year end', '2026-12-28', ['2027-01-31', '2027-02-28', '2027-03-31']],
  ])('%s', (_, today, expected) => {
    expect(monthEndChoices(today)).toEqual(expected);
  });
});

describe('templates', () => {
  const lookup = (lang: 'de' | 'en') => {
    const c = new TextCatalogue(lang);
    return (key: string) => c.t(key);
  };
  it.each([
    ['de', ['Kick-off', 'Anforderungen', 'Angebot', 'Zugänge'], [['Angebot angenommen', null], ['Abnahme', '2026-05-31']]],
    ['en', ['Kick-off', 'Requirements', 'Quote', 'Access'], [['Quote accepted', null], ['Sign-off', '2026-05-31']]],
  ] as const)('client project in %s: four tasks, only the last milestone dated', (lang, tasks, milestones) => {
    const input = templateInput('client', '2026-05-31', lookup(lang));
    expect(input.tasks.map((t) => t.title)).toEqual(tasks);
    expect(input.milestones.map((m) => [m.title, m.due_date])).toEqual(milestones);
  });
  it('launch titles in German; empty has nothing', () => {
    const t = lookup('de');
    expect(templateInput('launch', null, t)).toEqual({
      template_key: 'launch',
      tasks: ['Positionierung', 'Landingpage', 'Launch-Mail', 'Beta'].map((title) => ({ title })),
      milestones: [{ title: 'Beta-Start', due_date: null }, { title: 'Launch', due_date: null }],
    });
    expect(templateInput('empty', '2026-05-31', t)).toEqual({ template_key: 'empty', tasks: [], milestones: [] });
  });
});

describe('orders and grouping', () => {
  it('project order: status, target (none last), name by locale, id; archived newest first', () => {
    const projects = [
      project({ id: 'p1', name: 'Zebra' }),
      project({ id: 'p2', name: 'äpfel' }),
      project({ id: 'p3', name: 'Beta', target_date: '2026-06-01' }),
      project({ id: 'p4', name: 'Alpha', target_date: '2026-09-01' }),
      project({ id: 'p5', name: 'Late', target_date: '2026-03-01' }),
      project({ id: 'p6', name: 'Soon', target_date: '2026-03-22' }),
      project({ id: 'p0', name: 'Äpfel' }),
      project({ id: 'a1', name: 'Old', archived_at: '2026-01-01T00:00:00Z' }),
      project({ id: 'a2', name: 'New', archived_at: '2026-02-01T00:00:00Z' }),
    ];
    const tasks = [task({ id: 't5', project_id: 'p5' })];
    const active = orderActive(projectInfos(projects, tasks, TODAY).values(), collator);
    expect(active.map((i) => i.project.id)).toEqual(['p5', 'p6', 'p3', 'p4', 'p0', 'p2', 'p1']);
    expect(orderArchived(projects).map((p) => p.id)).toEqual(['a2', 'a1']);
  });

  it('archived areas show only while they hold an active project; lost areas fall to "without area"', () => {
    const areas = [
      area({ id: 'work', sort_key: 'a1' }),
      area({ id: 'old-full', sort_key: 'a2', archived_at: '2026-01-01T00:00:00Z' }),
      area({ id: 'old-empty', sort_key: 'a3', archived_at: '2026-01-01T00:00:00Z' }),
      area({ id: 'gone', sort_key: 'a4', deleted_at: '2026-01-01T00:00:00Z' as unknown as null }),
      area({ id: 'empty', sort_key: 'a5' }),
    ];
    const projects = [
      project({ id: 'p1', client_id: 'work' }),
      project({ id: 'p2', client_id: 'old-full' }),
      project({ id: 'p3', client_id: 'old-empty', archived_at: '2026-02-01T00:00:00Z' }),
      project({ id: 'p4', client_id: 'gone' }),
      project({ id: 'p5', client_id: 'never-synced' }),
      project({ id: 'p6' }),
    ];
    const active = orderActive(projectInfos(projects, [], TODAY).values(), collator);
    const { groups, unassigned } = groupByArea(active, areas, collator);
    expect(groups.map((g) => [g.area.id, g.projects.map((p) => p.project.id)])).toEqual([
      ['work', ['p1']],
      ['old-full', ['p2']],
      ['empty', []],
    ]);
    expect(unassigned.map((i) => i.project.id)).toEqual(['p4', 'p5', 'p6']);
  });

  it('next area colour counts archived areas but not deleted ones', () => {
    const live = (n: number) => Array.from({ length: n }, (_, i) => area({ id: `a${i}` }));
    expect(nextAreaColor([])).toBe(PALETTE[0]);
    expect(nextAreaColor([...live(2), area({ id: 'x', archived_at: '2026-01-01T00:00:00Z' })])).toBe(PALETTE[3]);
    expect(nextAreaColor([...live(2), area({ id: 'd', deleted_at: '2026-01-01T00:00:00Z' as unknown as null })])).toBe(PALETTE[2]);
    expect(nextAreaColor(live(6))).toBe(PALETTE[0]);
  });
});

describe('timeline', () => {
  const tl = timeline(TODAY);
  it('four months from the current month', () => {
    expect(tl.months).toEqual(['2026-03-01', '2026-04-01', '2026-05-01', '2026-06-01']);
    expect(tl.totalDays).toBe(31 + 30 + 31 + 30);
  });
  it.each([
    ['today', TODAY, 0],
    ['two months ahead sits in the third column', '2026-05-20', 2],
    ['last day of the fourth month', '2026-06-30', 3],
    ['first day of the second month', '2026-04-01', 1],
    ['five months ahead has no marker', '2026-08-20', null],
    ['before the first month has no marker', '2026-02-28', null],
  ])('%s', (_, date, column) => {
    expect(timelineColumn(tl, date)).toBe(column);
    expect(timelinePosition(tl, date) === null).toBe(column === null);
  });
  it('month columns are as wide as their days, so markers line up with them', () => {
    expect(monthShares(tl).map((x) => Math.round(x * 122))).toEqual([31, 30, 31, 30]);
    expect(monthShares(timeline('2028-01-15')).map((x) => Math.round(x * 121))).toEqual([31, 29, 31, 30]);
  });
  it('places a marker at the middle of its day', () => {
    expect(timelinePosition(tl, '2026-03-01')).toBeCloseTo(0.5 / 122);
    expect(timelinePosition(tl, '2026-06-30')).toBeCloseTo(121.5 / 122);
  });
});

describe('board moves', () => {
  it.each([
    ['todo', 'done', { action: 'task.complete', input: { id: 't' } }],
    ['doing', 'done', { action: 'task.complete', input: { id: 't' } }],
    ['done', 'todo', { action: 'task.reopen', input: { id: 't' } }],
    ['done', 'doing', { action: 'task.update', input: { id: 't', patch: { status: 'doing', completed_at: null } } }],
    ['todo', 'doing', { action: 'task.update', input: { id: 't', patch: { status: 'doing' } } }],
    ['doing', 'todo', { action: 'task.update', input: { id: 't', patch: { status: 'todo' } } }],
    ['doing', 'doing', null],
  ] as const)('%s → %s', (from, to, expected) => {
    expect(boardMove({ id: 't', status: from }, to)).toEqual(expected);
  });
});
