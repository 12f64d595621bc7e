/** The plan of every action against the seeded replica: shared by the
 *  catalogue tests and the dispatch-then-undo round trips. */
import { uuidv5 } from '../clock/ids';
import type { PlannedOp } from '../mutations/types';
import { NOW_ISO, OTHER, S, USER, n, u } from './fixtures';

const ins = (table: string, id: string, values: Record<string, unknown>): PlannedOp => ({ table, id, kind: 'insert', values });
const upd = (table: string, id: string, values: Record<string, unknown>): PlannedOp => ({ table, id, kind: 'update', values });
const del = (table: string, id: string, values: Record<string, unknown> = {}): PlannedOp => ({ table, id, kind: 'delete', values });
const res = (table: string, id: string): PlannedOp => ({ table, id, kind: 'restore', values: {} });
const inv = (action: string, payload: Record<string, unknown>) => ({ action, payload });

const NEXT = uuidv5(`${S.recurring}:2025-01-13`);
const googleConfig = { mode: 'lists', lists: [{ id: '@default', target: 'new' }] };

export interface PlanCase {
  readonly action: string;
  readonly label?: string;
  readonly input: unknown;
  readonly ops: PlannedOp[];
  readonly inverse: { action: string; payload: Record<string, unknown> } | null;
  readonly ids: string[];
}

/** One row per action (some actions have a second row for another branch). */
export const PLAN_CASES: PlanCase[] = [
  {
    action: 'task.create',
    input: { title: ' Neu ', due_date: '2025-01-05', due_time: '10:00', source: 'command', extra: 'dropped' },
    ops: [ins('tasks', n(1), { status: 'todo', priority: 0, title: 'Neu', due_date: '2025-01-05', due_time: '10:00', source: 'command', created_by: USER, sort_key: 'a0' })],
    inverse: inv('task.delete', { id: n(1) }),
    ids: [n(1)],
  },
  {
    action: 'subtask.create',
    input: { parent_task_id: S.task, title: 'Sub' },
    ops: [ins('tasks', n(1), { status: 'todo', priority: 0, created_by: USER, parent_task_id: S.task, title: 'Sub', sort_key: 'a0', project_id: S.project })],
    inverse: inv('task.delete', { id: n(1) }),
    ids: [n(1), S.task],
  },
  {
    action: 'task.update',
    input: { id: S.task, patch: { title: 'Neu', due_time: '10:00' } },
    ops: [upd('tasks', S.task, { title: 'Neu', due_time: '10:00' })],
    inverse: inv('task.update', { id: S.task, patch: { title: 'Angebot schreiben', due_time: '09:00' } }),
    ids: [S.task],
  },
  {
    action: 'task.assign',
    input: { id: S.task, assignee_id: OTHER },
    ops: [upd('tasks', S.task, { assignee_id: OTHER })],
    inverse: inv('task.assign', { id: S.task, assignee_id: null }),
    ids: [S.task, OTHER],
  },
  {
    action: 'task.complete',
    input: { id: S.task },
    ops: [upd('tasks', S.task, { status: 'done', completed_at: NOW_ISO })],
    inverse: inv('task.uncomplete', { id: S.task, patch: { status: 'todo', completed_at: null } }),
    ids: [S.task],
  },
  {
    action: 'task.complete',
    label: 'recurring',
    input: { id: S.recurring },
    ops: [
      upd('tasks', S.recurring, { status: 'done', completed_at: NOW_ISO }),
      ins('tasks', NEXT, {
        title: 'Wochenbericht',
        priority: 0,
        recurrence_rule: 'FREQ=WEEKLY;BYDAY=MO,WE',
        sort_key: 'a2',
        status: 'todo',
        source: 'manual',
        created_by: USER,
        due_date: '2025-01-13',
        recurrence_origin_id: S.recurring,
      }),
    ],
    inverse: inv('task.uncomplete', { id: S.recurring, patch: { status: 'todo', completed_at: null }, remove_id: NEXT }),
    ids: [S.recurring, NEXT],
  },
  {
    action: 'task.uncomplete',
    input: { id: S.done, patch: { status: 'todo', completed_at: null }, remove_id: u(0x999) },
    ops: [upd('tasks', S.done, { status: 'todo', completed_at: null }), del('tasks', u(0x999))],
    inverse: inv('task.complete', { id: S.done }),
    ids: [S.done, u(0x999)],
  },
  {
    action: 'task.reopen',
    input: { id: S.done },
    ops: [upd('tasks', S.done, { status: 'todo', completed_at: null })],
    inverse: inv('task.update', { id: S.done, patch: { status: 'done', completed_at: NOW_ISO } }),
    ids: [S.done],
  },
  {
    action: 'task.move',
    input: { id: S.task, sort_key: 'a5', list_id: null },
    ops: [upd('tasks', S.task, { sort_key: 'a5', list_id: null })],
    inverse: inv('task.update', { id: S.task, patch: { sort_key: 'a1', list_id: S.list } }),
    ids: [S.task],
  },
  { action: 'task.delete', input: { id: S.task }, ops: [del('tasks', S.task)], inverse: inv('task.restore', { id: S.task }), ids: [S.task] },
  {
    action: 'task.restore',
    input: { id: S.deletedTask },
    ops: [res('tasks', S.deletedTask)],
    inverse: inv('task.delete', { id: S.deletedTask }),
    ids: [S.deletedTask],
  },
  {
    action: 'list.create',
    input: { name: ' Arbeit ' },
    ops: [ins('lists', n(1), { owner_id: USER, name: 'Arbeit', sort_key: 'a0' })],
    inverse: inv('list.delete', { id: n(1) }),
    ids: [n(1)],
  },
  {
    action: 'list.rename',
    input: { id: S.list, name: 'Neu' },
    ops: [upd('lists', S.list, { name: 'Neu' })],
    inverse: inv('list.rename', { id: S.list, name: 'Privat' }),
    ids: [S.list],
  },
  {
    action: 'list.rename',
    label: 'list not in the replica',
    input: { id: u(0xdead), name: 'Neu' },
    ops: [upd('lists', u(0xdead), { name: 'Neu' })],
    inverse: null,
    ids: [u(0xdead)],
  },
  {
    action: 'list.move',
    input: { id: S.list, sort_key: 'a5' },
    ops: [upd('lists', S.list, { sort_key: 'a5' })],
    inverse: inv('list.move', { id: S.list, sort_key: 'a0' }),
    ids: [S.list],
  },
  {
    action: 'list.assign_client',
    input: { id: S.list, client_id: S.client },
    ops: [upd('lists', S.list, { client_id: S.client })],
    inverse: inv('list.assign_client', { id: S.list, client_id: null }),
    ids: [S.list, S.client],
  },
  { action: 'list.delete', input: { id: S.list }, ops: [del('lists', S.list)], inverse: inv('list.restore', { id: S.list }), ids: [S.list] },
  { action: 'list.restore', input: { id: S.list }, ops: [res('lists', S.list)], inverse: inv('list.delete', { id: S.list }), ids: [S.list] },
  {
    action: 'client.create',
    input: { name: 'ACME', color: '#abcdef' },
    ops: [ins('clients', n(1), { color: '#abcdef', notes: null, sort_key: 'a0', name: 'ACME', owner_id: USER })],
    inverse: inv('client.delete', { id: n(1) }),
    ids: [n(1)],
  },
  {
    action: 'client.update',
    input: { id: S.client, patch: { name: 'X', notes: 'n' } },
    ops: [upd('clients', S.client, { name: 'X', notes: 'n' })],
    inverse: inv('client.update', { id: S.client, patch: { name: 'Kunde', notes: null } }),
    ids: [S.client],
  },
  {
    action: 'client.archive',
    input: { id: S.client, archived: true },
    ops: [upd('clients', S.client, { archived_at: NOW_ISO })],
    inverse: inv('client.archive', { id: S.client, archived: false }),
    ids: [S.client],
  },
  { action: 'client.delete', input: { id: S.client }, ops: [del('clients', S.client)], inverse: inv('client.restore', { id: S.client }), ids: [S.client] },
  { action: 'client.restore', input: { id: S.client }, ops: [res('clients', S.client)], inverse: inv('client.delete', { id: S.client }), ids: [S.client] },
  {
    action: 'project.assign_client',
    input: { id: S.project, client_id: S.client },
    ops: [upd('projects', S.project, { client_id: S.client })],
    inverse: inv('project.assign_client', { id: S.project, client_id: null }),
    ids: [S.project, S.client],
  },
  {
    action: 'project.create',
    input: { name: 'Launch', template_key: 'launch', tasks: [{ title: 'A' }, { title: 'B' }, { title: 'C' }], milestones: [{ title: 'M', due_date: null }] },
    ops: [
      ins('projects', n(1), { owner_id: USER, name: 'Launch', color: '#8FA8FF', target_date: null, template_key: 'launch', status_override: null }),
      ins('tasks', n(2), { status: 'todo', priority: 0, title: 'A', project_id: n(1), created_by: USER, sort_key: 'a0' }),
      ins('tasks', n(3), { status: 'todo', priority: 0, title: 'B', project_id: n(1), created_by: USER, sort_key: 'a1' }),
      ins('tasks', n(4), { status: 'todo', priority: 0, title: 'C', project_id: n(1), created_by: USER, sort_key: 'a2' }),
      ins('milestones', n(5), { project_id: n(1), title: 'M', due_date: null, sort_key: 'a0' }),
    ],
    inverse: inv('project.delete', { id: n(1), task_ids: [n(2), n(3), n(4)], milestone_ids: [n(5)] }),
    ids: [n(1), n(2), n(3), n(4), n(5)],
  },
  {
    action: 'project.update',
    input: { id: S.project, patch: { name: 'Neu', target_date: '2025-03-01' } },
    ops: [upd('projects', S.project, { name: 'Neu', target_date: '2025-03-01' })],
    inverse: inv('project.update', { id: S.project, patch: { name: 'Website', target_date: null } }),
    ids: [S.project],
  },
  {
    action: 'project.set_status',
    input: { id: S.project, status: 'at_risk' },
    ops: [upd('projects', S.project, { status_override: 'at_risk' })],
    inverse: inv('project.set_status', { id: S.project, status: null }),
    ids: [S.project],
  },
  {
    action: 'project.archive',
    input: { id: S.project, archived: true },
    ops: [upd('projects', S.project, { archived_at: NOW_ISO })],
    inverse: inv('project.archive', { id: S.project, archived: false }),
    ids: [S.project],
  },
  {
    action: 'project.delete',
    input: { id: S.project, task_ids: [S.task], milestone_ids: [S.milestone] },
    ops: [del('projects', S.project), del('tasks', S.task), del('milestones', S.milestone)],
    inverse: inv('project.restore', { id: S.project, task_ids: [S.task], milestone_ids: [S.milestone] }),
    ids: [S.project],
  },
  {
    action: 'project.restore',
    input: { id: S.project, task_ids: [S.task], milestone_ids: [S.milestone] },
    ops: [res('projects', S.project), res('tasks', S.task), res('milestones', S.milestone)],
    inverse: inv('project.delete', { id: S.project, task_ids: [S.task], milestone_ids: [S.milestone] }),
    ids: [S.project],
  },
  {
    action: 'milestone.create',
    input: { project_id: S.project, title: 'Beta' },
    ops: [ins('milestones', n(1), { due_date: null, sort_key: 'a0', project_id: S.project, title: 'Beta' })],
    inverse: inv('milestone.delete', { id: n(1) }),
    ids: [n(1), S.project],
  },
  {
    action: 'milestone.update',
    input: { id: S.milestone, patch: { due_date: null } },
    ops: [upd('milestones', S.milestone, { due_date: null })],
    inverse: inv('milestone.update', { id: S.milestone, patch: { due_date: '2025-02-01' } }),
    ids: [S.milestone],
  },
  {
    action: 'milestone.complete',
    input: { id: S.milestone, done: true },
    ops: [upd('milestones', S.milestone, { done_at: NOW_ISO })],
    inverse: inv('milestone.complete', { id: S.milestone, done: false }),
    ids: [S.milestone],
  },
  { action: 'milestone.delete', input: { id: S.milestone }, ops: [del('milestones', S.milestone)], inverse: inv('milestone.restore', { id: S.milestone }), ids: [S.milestone] },
  { action: 'milestone.restore', input: { id: S.milestone }, ops: [res('milestones', S.milestone)], inverse: inv('milestone.delete', { id: S.milestone }), ids: [S.milestone] },
  {
    action: 'time.start',
    input: { task_id: S.task, stop_ids: [S.entryRunning, S.entryLate, S.entryRunning] },
    ops: [
      upd('time_entries', S.entryRunning, { ended_at: NOW_ISO }),
      // Started after the new start: it ends at its own start.
      upd('time_entries', S.entryLate, { ended_at: '2025-01-01T13:00:00.000Z' }),
      ins('time_entries', n(1), { user_id: USER, task_id: S.task, started_at: NOW_ISO }),
    ],
    inverse: inv('time.discard', { id: n(1), resume_ids: [S.entryRunning, S.entryLate] }),
    ids: [n(1)],
  },
  {
    action: 'time.stop',
    input: { id: S.entryLate },
    ops: [upd('time_entries', S.entryLate, { ended_at: '2025-01-01T13:00:00.000Z' })],
    inverse: inv('time.update', { id: S.entryLate, patch: { ended_at: null } }),
    ids: [S.entryLate],
  },
  {
    action: 'time.update',
    input: { id: S.entryEnded, patch: { ended_at: '2025-01-01T07:30:00.000Z' } },
    ops: [upd('time_entries', S.entryEnded, { ended_at: '2025-01-01T07:30:00.000Z' })],
    inverse: inv('time.update', { id: S.entryEnded, patch: { ended_at: '2025-01-01T07:00:00.000Z' } }),
    ids: [S.entryEnded],
  },
  { action: 'time.delete', input: { id: S.entryEnded }, ops: [del('time_entries', S.entryEnded)], inverse: inv('time.restore', { id: S.entryEnded }), ids: [S.entryEnded] },
  { action: 'time.restore', input: { id: S.entryEnded }, ops: [res('time_entries', S.entryEnded)], inverse: inv('time.delete', { id: S.entryEnded }), ids: [S.entryEnded] },
  {
    action: 'time.discard',
    input: { id: S.entryRunning, resume_ids: [S.entryEnded] },
    ops: [del('time_entries', S.entryRunning), upd('time_entries', S.entryEnded, { ended_at: null })],
    inverse: inv('time.restore', { id: S.entryRunning }),
    ids: [S.entryRunning, S.entryEnded],
  },
  {
    action: 'note.create',
    input: { title: 'T', client_id: S.client },
    ops: [ins('notes', n(1), { title: 'T', body: '', pinned: false, client_id: S.client, owner_id: USER, edited_at: NOW_ISO })],
    inverse: inv('note.delete', { id: n(1) }),
    ids: [n(1)],
  },
  {
    action: 'note.update',
    label: 'relink to an area clears the project',
    input: { id: S.note, patch: { client_id: S.client } },
    ops: [upd('notes', S.note, { client_id: S.client, project_id: null })],
    inverse: inv('note.update', { id: S.note, patch: { client_id: null, project_id: S.project } }),
    ids: [S.note],
  },
  {
    action: 'note.update',
    label: 'text change stamps edited_at',
    input: { id: S.note, patch: { body: 'Neu' } },
    ops: [upd('notes', S.note, { body: 'Neu', edited_at: NOW_ISO })],
    inverse: inv('note.update', { id: S.note, patch: { body: 'Text' } }),
    ids: [S.note],
  },
  { action: 'note.pin', input: { id: S.note, pinned: true }, ops: [upd('notes', S.note, { pinned: true })], inverse: inv('note.pin', { id: S.note, pinned: false }), ids: [S.note] },
  {
    action: 'note.archive',
    input: { id: S.note, archived: true },
    ops: [upd('notes', S.note, { archived_at: NOW_ISO })],
    inverse: inv('note.archive', { id: S.note, archived: false }),
    ids: [S.note],
  },
  { action: 'note.delete', input: { id: S.note }, ops: [del('notes', S.note)], inverse: inv('note.restore', { id: S.note }), ids: [S.note] },
  { action: 'note.restore', input: { id: S.note }, ops: [res('notes', S.note)], inverse: inv('note.delete', { id: S.note }), ids: [S.note] },
  {
    action: 'profile.update',
    input: { patch: { locale: 'en', settings: { theme: 'dark' } } },
    ops: [upd('profiles', USER, { locale: 'en', settings: { theme: 'dark' } })],
    inverse: inv('profile.update', { patch: { locale: 'de', settings: { theme: 'light', custom: 1 } } }),
    ids: [USER],
  },
  {
    action: 'member.invite',
    input: { project_id: S.project, email: ' Max@Example.COM ', role: 'editor' },
    ops: [ins('project_invites', n(1), { project_id: S.project, email: 'max@example.com', role: 'editor' })],
    inverse: inv('invite.cancel', { id: n(1) }),
    ids: [n(1), S.project],
  },
  { action: 'invite.cancel', input: { id: S.invite }, ops: [del('project_invites', S.invite)], inverse: null, ids: [S.invite] },
  {
    action: 'member.set_role',
    input: { client_id: S.client, user_id: OTHER, role: 'viewer', previous_role: 'editor' },
    ops: [upd('client_members', S.client, { user_id: OTHER, role: 'viewer' })],
    inverse: inv('member.set_role', { client_id: S.client, user_id: OTHER, role: 'editor' }),
    ids: [S.client, OTHER],
  },
  {
    action: 'member.remove',
    input: { project_id: S.project, user_id: OTHER },
    ops: [del('project_members', S.project, { user_id: OTHER })],
    inverse: null,
    ids: [S.project, OTHER],
  },
  {
    action: 'share.create',
    input: { project_id: S.project },
    ops: [ins('share_links', n(1), { entity_type: 'project_status', entity_id: S.project, created_by: USER })],
    inverse: inv('share.revoke', { id: n(1) }),
    ids: [n(1), S.project],
  },
  { action: 'share.revoke', input: { id: u(0x801) }, ops: [upd('share_links', u(0x801), { revoked_at: NOW_ISO })], inverse: null, ids: [u(0x801)] },
  { action: 'notification.read', input: { id: u(0x802) }, ops: [upd('notifications', u(0x802), { read_at: NOW_ISO })], inverse: null, ids: [u(0x802)] },
  { action: 'google.disconnect', input: { id: S.connection }, ops: [del('integrations', S.connection)], inverse: null, ids: [S.connection] },
  {
    action: 'google.configure_tasks',
    input: { id: S.connection, config: googleConfig },
    ops: [upd('integrations', S.connection, { tasks_config: googleConfig })],
    inverse: null,
    ids: [S.connection],
  },
  {
    action: 'google.set_tasks_account',
    input: { id: S.connection },
    ops: [upd('integrations', S.connection, { tasks_account: true })],
    inverse: null,
    ids: [S.connection],
  },
  { action: 'integration.disconnect', input: { id: S.connection }, ops: [del('integrations', S.connection)], inverse: null, ids: [S.connection] },
  {
    action: 'integration.select_calendars',
    input: { id: S.connection, selection: { 'cal-1': false } },
    ops: [upd('integrations', S.connection, { calendar_selection: { 'cal-1': false } })],
    inverse: null,
    ids: [S.connection],
  },
  {
    action: 'integration.set_blocks_target',
    input: { id: S.connection, on: true },
    ops: [upd('integrations', S.connection, { blocks_target: true })],
    inverse: null,
    ids: [S.connection],
  },
];

