/** Normalisers: turn a stored row into the typed row the views use, or
 *  nothing. They fill absent fields with the table's defaults, check every
 *  field's type, drop rows that fail a check or are soft-deleted, and pass on
 *  no unknown field. Results are typed read-only and shared between view
 *  states; nobody may change them (they are not frozen at run time, which
 *  would double the cost of building the view state). */
import { cloneJson, deepFreeze, isPlainObject } from '../util/json';
import {
  INVALID,
  bool,
  color,
  dateOrNull,
  fieldClock,
  intInRange,
  intOrNull,
  oneOf,
  oneOfOrNull,
  sortKey,
  text,
  textOr,
  textOrNull,
  timeOrNull,
  timestamp,
  timestampOr,
  timestampOrNull,
  uuid,
  uuidOrNull,
  withSeq,
} from './fields';
import {
  DEFAULT_COLOR,
  PROJECT_STATUSES,
  TASK_SOURCES,
  TASK_STATUSES,
  TEMPLATE_KEYS,
  type Client,
  type Milestone,
  type Note,
  type Project,
  type Task,
  type TaskList,
  type TimeEntry,
} from './types';

/** Signature shared by the normalisers; `nowIso` is the time of reading,
 *  used where a table's default is "the time of reading". */
export type Normaliser<T> = (raw: unknown, nowIso: string) => T | null;

function guard<T>(raw: unknown, build: (r: Record<string, unknown>) => T): T | null {
  if (!isPlainObject(raw)) return null;
  if (raw.deleted_at !== undefined && raw.deleted_at !== null) return null;
  try {
    return build(raw);
  } catch (e) {
    if (e === INVALID) return null;
    throw e;
  }
}

export const normaliseTask: Normaliser<Task> = (raw, nowIso) =>
  guard(raw, (r) => {
    // Write limits (title length, duration range) are the actions' business;
    // reading checks types only, so older or foreign rows still show.
    const task: {
      -readonly [K in keyof Task]: Task[K];
    } = {
      id: uuid(r.id),
      created_by: uuidOrNull(r.created_by),
      assignee_id: uuidOrNull(r.assignee_id),
      project_id: uuidOrNull(r.project_id),
      list_id: uuidOrNull(r.list_id),
      parent_task_id: uuidOrNull(r.parent_task_id),
      title: text(r.title),
      notes: textOrNull(r.notes),
      status: oneOf(r.status, TASK_STATUSES, 'todo'),
      priority: intInRange(r.priority, 0, 3, 0) as Task['priority'],
      due_date: dateOrNull(r.due_date),
      due_time: timeOrNull(r.due_time),
      duration_min: intOrNull(r.duration_min, 0, Number.MAX_SAFE_INTEGER),
      recurrence_rule: textOrNull(r.recurrence_rule),
      source: oneOf(r.source, TASK_SOURCES, 'manual'),
      sort_key: sortKey(r.sort_key),
      completed_at: timestampOrNull(r.completed_at),
      created_at: timestampOr(r.created_at, nowIso),
      deleted_at: null,
      field_clock: fieldClock(r.field_clock),
    };
    if (r.source_ref !== undefined && r.source_ref !== null) {
      if (!isPlainObject(r.source_ref)) throw INVALID;
      task.source_ref = deepFreeze(cloneJson(r.source_ref));
    }
    if (r.recurrence_origin_id !== undefined && r.recurrence_origin_id !== null) {
      task.recurrence_origin_id = uuid(r.recurrence_origin_id);
    }
    return withSeq(task, r.server_seq);
  });

export const normaliseProject: Normaliser<Project> = (raw) =>
  guard(raw, (r) =>
    withSeq(
      {
        id: uuid(r.id),
        owner_id: uuid(r.owner_id),
        name: text(r.name),
        color: color(r.color, DEFAULT_COLOR),
        target_date: dateOrNull(r.target_date),
        status_override: oneOfOrNull(r.status_override, PROJECT_STATUSES),
        template_key: oneOfOrNull(r.template_key, TEMPLATE_KEYS),
        client_id: uuidOrNull(r.client_id),
        archived_at: timestampOrNull(r.archived_at),
        deleted_at: null,
        field_clock: fieldClock(r.field_clock),
      } as Project,
      r.server_seq,
    ),
  );

export const normaliseClient: Normaliser<Client> = (raw) =>
  guard(raw, (r) =>
    withSeq(
      {
        id: uuid(r.id),
        owner_id: uuid(r.owner_id),
        name: text(r.name),
        color: color(r.color, DEFAULT_COLOR),
        notes: textOrNull(r.notes),
        sort_key: sortKey(r.sort_key),
        archived_at: timestampOrNull(r.archived_at),
        deleted_at: null,
        field_clock: fieldClock(r.field_clock),
      } as Client,
      r.server_seq,
    ),
  );

export const normaliseMilestone: Normaliser<Milestone> = (raw) =>
  guard(raw, (r) =>
    withSeq(
      {
        id: uuid(r.id),
        project_id: uuid(r.project_id),
        title: text(r.title),
        due_date: dateOrNull(r.due_date),
        done_at: timestampOrNull(r.done_at),
        sort_key: sortKey(r.sort_key),
        deleted_at: null,
        field_clock: fieldClock(r.field_clock),
      } as Milestone,
      r.server_seq,
    ),
  );

export const normaliseList: Normaliser<TaskList> = (raw) =>
  guard(raw, (r) => {
    const list: { -readonly [K in keyof TaskList]: TaskList[K] } = {
      id: uuid(r.id),
      name: text(r.name),
      sort_key: sortKey(r.sort_key),
      client_id: uuidOrNull(r.client_id),
      deleted_at: null,
      field_clock: fieldClock(r.field_clock),
    };
    if (r.owner_id !== undefined && r.owner_id !== null) list.owner_id = uuid(r.owner_id);
    return withSeq(list, r.server_seq);
  });

export const normaliseNote: Normaliser<Note> = (raw, nowIso) =>
  guard(raw, (r) =>
    withSeq(
      {
        id: uuid(r.id),
        owner_id: uuid(r.owner_id),
        title: textOr(r.title, ''),
        body: textOr(r.body, ''),
        project_id: uuidOrNull(r.project_id),
        client_id: uuidOrNull(r.client_id),
        pinned: bool(r.pinned, false),
        archived_at: timestampOrNull(r.archived_at),
        edited_at: timestampOr(r.edited_at, nowIso),
        created_at: timestampOr(r.created_at, nowIso),
        deleted_at: null,
        field_clock: fieldClock(r.field_clock),
      } as Note,
      r.server_seq,
    ),
  );

export const normaliseTimeEntry: Normaliser<TimeEntry> = (raw) =>
  guard(raw, (r) =>
    withSeq(
      {
        id: uuid(r.id),
        user_id: uuid(r.user_id),
        task_id: uuid(r.task_id),
        started_at: timestamp(r.started_at),
        ended_at: timestampOrNull(r.ended_at),
        deleted_at: null,
        field_clock: fieldClock(r.field_clock),
      } as TimeEntry,
      r.server_seq,
    ),
  );
