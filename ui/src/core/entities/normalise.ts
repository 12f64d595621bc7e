/** Normalisers: turn a stored row into the typed row the views use, or
 *  nothing. They fill absent fields with the table's defaults, check every
 *  field's type, drop rows that fail a check or are soft-deleted, and pass on
 *  no unknown field. Results are typed read-only and shared between view
 *  states; nobody may change them (they are not frozen at run time, which
 *  would double the cost of building the view state). A task that already
 *  has the normalised shape comes back as the very object passed in.
 *
 *  The replica runs them once per stored row, when the row enters it (see
 *  `ReplicaStore`); the view builder only collects their results. */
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
  type ReadingTime,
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

/** The typed row of each replicated table the view state lists (the profile
 *  has its own reader, `normaliseProfile`). */
export interface CheckedRows {
  readonly tasks: Task;
  readonly projects: Project;
  readonly milestones: Milestone;
  readonly clients: Client;
  readonly lists: TaskList;
  readonly time_entries: TimeEntry;
  readonly notes: Note;
}

/** Signature shared by the normalisers; `nowIso` is the time of reading,
 *  used where a table's default is "the time of reading". */
export type Normaliser<T> = (raw: unknown, nowIso: ReadingTime) => T | null;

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

/** Counts the own enumerable keys of a plain object without making an array. */
function keyCount(r: Record<string, unknown>): number {
  let n = 0;
  for (const _ in r) n++;
  return n;
}

/** The fixed fields of a normalised task (all but `source_ref`,
 *  `recurrence_origin_id` and `server_seq`). */
const TASK_FIELDS = 20;

/** A task row from the replica usually has the normalised shape already
 *  (every field present, a frozen clock, no time with seconds, no other
 *  field). Then the stored row itself is the typed row, and building the
 *  view costs no new object; any other row is rebuilt field by field. */
export const normaliseTask: Normaliser<Task> = (raw, nowIso) =>
  guard(raw, (r) => {
    // Write limits (title length, duration range) are the actions' business;
    // reading checks types only, so older or foreign rows still show.
    const id = uuid(r.id);
    const created_by = uuidOrNull(r.created_by);
    const assignee_id = uuidOrNull(r.assignee_id);
    const project_id = uuidOrNull(r.project_id);
    const list_id = uuidOrNull(r.list_id);
    const parent_task_id = uuidOrNull(r.parent_task_id);
    const title = text(r.title);
    const notes = textOrNull(r.notes);
    const status = oneOf(r.status, TASK_STATUSES, 'todo');
    const priority = intInRange(r.priority, 0, 3, 0) as Task['priority'];
    const due_date = dateOrNull(r.due_date);
    const due_time = timeOrNull(r.due_time);
    const duration_min = intOrNull(r.duration_min, 0, Number.MAX_SAFE_INTEGER);
    const recurrence_rule = textOrNull(r.recurrence_rule);
    const source = oneOf(r.source, TASK_SOURCES, 'manual');
    const sort_key = sortKey(r.sort_key);
    const completed_at = timestampOrNull(r.completed_at);
    const created_at = timestampOr(r.created_at, nowIso);
    const field_clock = fieldClock(r.field_clock);
    const hasRef = r.source_ref !== undefined && r.source_ref !== null;
    if (hasRef && !isPlainObject(r.source_ref)) throw INVALID;
    const origin = r.recurrence_origin_id;
    const recurrence_origin_id = origin !== undefined && origin !== null ? uuid(origin) : undefined;
    const seq = r.server_seq;
    const hasSeq = typeof seq === 'number' && Number.isFinite(seq);
    if (!hasSeq && seq !== undefined && seq !== null) throw INVALID;

    if (
      !hasRef &&
      r.deleted_at === null &&
      // A checked value equal to the stored one means the field was present
      // (absent ones read as null or a default, absent keys as undefined)
      // and needed no change.
      created_by === r.created_by &&
      assignee_id === r.assignee_id &&
      project_id === r.project_id &&
      list_id === r.list_id &&
      parent_task_id === r.parent_task_id &&
      notes === r.notes &&
      status === r.status &&
      priority === r.priority &&
      due_date === r.due_date &&
      due_time === r.due_time &&
      duration_min === r.duration_min &&
      recurrence_rule === r.recurrence_rule &&
      source === r.source &&
      sort_key === r.sort_key &&
      completed_at === r.completed_at &&
      created_at === r.created_at &&
      field_clock === r.field_clock &&
      keyCount(r) === TASK_FIELDS + (recurrence_origin_id !== undefined ? 1 : 0) + (hasSeq ? 1 : 0)
    ) {
      return r as unknown as Task;
    }

    const task: {
      -readonly [K in keyof Task]: Task[K];
    } = {
      id,
      created_by,
      assignee_id,
      project_id,
      list_id,
      parent_task_id,
      title,
      notes,
      status,
      priority,
      due_date,
      due_time,
      duration_min,
      recurrence_rule,
      source,
      sort_key,
      completed_at,
      created_at,
      deleted_at: null,
      field_clock,
    };
    if (hasRef) task.source_ref = deepFreeze(cloneJson(r.source_ref as Record<string, unknown>));
    if (recurrence_origin_id !== undefined) task.recurrence_origin_id = recurrence_origin_id;
    if (hasSeq) task.server_seq = seq;
    return task;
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

/** The normaliser of each table in `CheckedRows`. */
export const TABLE_NORMALISERS: { readonly [K in keyof CheckedRows]: Normaliser<CheckedRows[K]> } = {
  tasks: normaliseTask,
  projects: normaliseProject,
  milestones: normaliseMilestone,
  clients: normaliseClient,
  lists: normaliseList,
  time_entries: normaliseTimeEntry,
  notes: normaliseNote,
};
