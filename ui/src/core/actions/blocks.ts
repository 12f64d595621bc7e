/** Input building blocks of the action schemas, with their error texts. */
import { z } from 'zod';
import { isValidKey } from '../sortkeys/sortKey';
import { TASK_SOURCES } from '../entities/types';
import { isCalendarDate } from '../util/dates';

export const uuid = z.guid();
export const nullableUuid = uuid.nullable();

export const date = z.string().refine(isCalendarDate, 'YYYY-MM-DD');
export const time = z.string().regex(/^([01]\d|2[0-3]):[0-5]\d$/, 'HH:MM');
export const timestamp = z.iso.datetime({ offset: true });
export const sortKey = z.string().refine((k) => isValidKey(k), 'ungültiger Sortierschlüssel');
export const color = z.string().regex(/^#[0-9A-Fa-f]{6}$/, 'Farbe als #RRGGBB');
export const email = z.string().trim().toLowerCase().max(254).pipe(z.email());
export const role = z.enum(['editor', 'viewer']);
export const source = z.enum(TASK_SOURCES);

/** Trimmed text of `min` to `max` characters. */
export const trimmed = (min: number, max: number) => z.string().trim().min(min).max(max);

/** True when at least one member of `o` is set (undefined counts as unset). */
export function hasAnyField(o: object): boolean {
  return Object.values(o).some((v) => v !== undefined);
}

/** A patch: an object of optional fields that must name at least one. */
export function patch<S extends z.ZodRawShape>(shape: S) {
  return z.object(shape).partial().refine(hasAnyField, 'leere Änderung');
}

/** Exactly one of `project_id` and `client_id` (the "target" of a sharing
 *  action), merged into an object schema. */
export function withTarget<S extends z.ZodRawShape>(shape: S) {
  return z
    .object({ ...shape, project_id: uuid.optional(), client_id: uuid.optional() })
    .refine((o) => {
      const t = o as { project_id?: string; client_id?: string };
      return (t.project_id === undefined) !== (t.client_id === undefined);
    }, 'genau ein Ziel: project_id oder client_id');
}

/** The task fields shared by task.create, task.update and subtask.create. */
export const taskFields = {
  title: trimmed(1, 500),
  notes: z.string().max(20000).nullable(),
  priority: z.number().int().min(0).max(3),
  due_date: date.nullable(),
  due_time: time.nullable(),
  duration_min: z.number().int().min(5).max(1440).nullable(),
  recurrence_rule: z.string().max(500).nullable(),
  project_id: nullableUuid,
  list_id: nullableUuid,
  assignee_id: nullableUuid,
  sort_key: sortKey,
};

/** A list of at most `max` uuids. */
export const idList = (max: number) => z.array(uuid).max(max);
