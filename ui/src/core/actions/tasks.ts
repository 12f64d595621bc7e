/** Task actions. */
import { z } from 'zod';
import { PlanError } from '../errors';
import { nextInstance } from '../recurrence/nextInstance';
import { date, nullableUuid, patch, sortKey, source, taskFields, timestamp, uuid } from './blocks';
import { call, defined, nowIso, op, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'tasks';

const taskCreateInput = z
  .object({
    id: uuid.optional(),
    title: taskFields.title,
    notes: taskFields.notes.optional(),
    priority: taskFields.priority.optional(),
    due_date: taskFields.due_date.optional(),
    due_time: taskFields.due_time.optional(),
    duration_min: taskFields.duration_min.optional(),
    recurrence_rule: taskFields.recurrence_rule.optional(),
    project_id: taskFields.project_id.optional(),
    list_id: taskFields.list_id.optional(),
    assignee_id: taskFields.assignee_id.optional(),
    sort_key: taskFields.sort_key.optional(),
    source: source.optional(),
    source_ref: z.strictObject({ note_id: uuid }).optional(),
  })
  .check((ctx) => {
    const v = ctx.value;
    const hasDate = v.due_date !== undefined && v.due_date !== null;
    if (v.due_time !== undefined && v.due_time !== null && !hasDate) {
      ctx.issues.push({ code: 'custom', message: 'Uhrzeit braucht ein Datum', path: ['due_time'], input: v.due_time });
    }
    if (v.recurrence_rule !== undefined && v.recurrence_rule !== null && !hasDate) {
      ctx.issues.push({ code: 'custom', message: 'Wiederholung braucht ein Datum', path: ['recurrence_rule'], input: v.recurrence_rule });
    }
  });

const taskPatchShape = {
  ...taskFields,
  status: z.enum(['todo', 'doing', 'done']),
  completed_at: timestamp.nullable(),
};

export const taskCreate = defineAction({
  name: 'task.create',
  description: 'Neue Task anlegen (Titel, optional Datum, Uhrzeit, Dauer, Projekt, Liste).',
  input: taskCreateInput,
  requiresConfirmation: false,
  plan(ctx, input) {
    const { id: givenId, sort_key, ...fields } = input;
    const id = rowId(ctx, givenId);
    const values = { status: 'todo', priority: 0, ...defined(fields), created_by: ctx.userId, sort_key: sort_key ?? 'a0' };
    return { ops: [op(T, id, 'insert', values)], inverse: call('task.delete', { id }), entityIds: [id] };
  },
});

export const subtaskCreate = defineAction({
  name: 'subtask.create',
  description: 'Unteraufgabe zu einer Task anlegen (nur eine Ebene).',
  input: z.object({
    id: uuid.optional(),
    parent_task_id: uuid,
    title: taskFields.title,
    sort_key: sortKey.optional(),
    notes: taskFields.notes.optional(),
    due_date: date.nullable().optional(),
    source: source.optional(),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const parent = ctx.read.get(T, input.parent_task_id);
    if (parent && parent.parent_task_id !== undefined && parent.parent_task_id !== null) {
      throw new PlanError('Unteraufgaben haben keine Unteraufgaben');
    }
    const id = rowId(ctx, input.id);
    const values = {
      status: 'todo',
      priority: 0,
      created_by: ctx.userId,
      parent_task_id: input.parent_task_id,
      title: input.title,
      sort_key: input.sort_key ?? 'a0',
      ...defined({ notes: input.notes, due_date: input.due_date, source: input.source }),
      project_id: parent && typeof parent.project_id === 'string' ? parent.project_id : null,
    };
    return {
      ops: [op(T, id, 'insert', values)],
      inverse: call('task.delete', { id }),
      entityIds: [id, input.parent_task_id],
    };
  },
});

export const taskUpdate = defineAction({
  name: 'task.update',
  description: 'Felder einer Task ändern (Titel, Notizen, Datum, Priorität, Projekt …).',
  input: z.object({ id: uuid, patch: patch(taskPatchShape) }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (previous) =>
      call('task.update', { id: input.id, patch: previous }),
    );
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const taskAssign = defineAction({
  name: 'task.assign',
  description: 'Task einem Mitglied des Projekts zuweisen (assignee_id) oder die Zuweisung lösen (null).',
  input: z.object({ id: uuid, assignee_id: nullableUuid }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['assignee_id'], (previous) =>
      call('task.assign', { id: input.id, assignee_id: previous.assignee_id }),
    );
    return {
      ops: [op(T, input.id, 'update', { assignee_id: input.assignee_id })],
      inverse,
      entityIds: input.assignee_id ? [input.id, input.assignee_id] : [input.id],
    };
  },
});

export const taskComplete = defineAction({
  name: 'task.complete',
  description: 'Task abhaken; bei Wiederholung entsteht die nächste Instanz.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const next = nextInstance(ctx, input.id);
    const ops = [op(T, input.id, 'update', { status: 'done', completed_at: nowIso(ctx) }), ...(next?.ops ?? [])];
    const inverse = restoringInverse(ctx, T, input.id, ['status', 'completed_at'], (previous) =>
      call('task.uncomplete', { id: input.id, patch: previous, ...(next ? { remove_id: next.id } : {}) }),
    );
    return { ops, inverse, entityIds: next ? [input.id, next.id] : [input.id] };
  },
});

export const taskUncomplete = defineAction({
  name: 'task.uncomplete',
  description: 'Abhaken rückgängig machen (inkl. der dabei erzeugten Folge-Instanz).',
  input: z.object({
    id: uuid,
    patch: z.object({ status: z.enum(['todo', 'doing', 'done']), completed_at: timestamp.nullable() }),
    remove_id: uuid.optional(),
  }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    const ops = [op(T, input.id, 'update', { ...input.patch })];
    if (input.remove_id) ops.push(op(T, input.remove_id, 'delete'));
    return {
      ops,
      inverse: call('task.complete', { id: input.id }),
      entityIds: input.remove_id ? [input.id, input.remove_id] : [input.id],
    };
  },
});

export const taskReopen = defineAction({
  name: 'task.reopen',
  description: 'Abgehakte Task wieder öffnen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['status', 'completed_at'], (previous) =>
      call('task.update', { id: input.id, patch: previous }),
    );
    return { ops: [op(T, input.id, 'update', { status: 'todo', completed_at: null })], inverse, entityIds: [input.id] };
  },
});

export const taskMove = defineAction({
  name: 'task.move',
  description: 'Task umsortieren oder in eine andere Liste bzw. ein anderes Projekt verschieben.',
  input: z.object({ id: uuid, sort_key: sortKey, list_id: nullableUuid.optional(), project_id: nullableUuid.optional() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const { id, ...rest } = input;
    const values = defined(rest);
    const inverse = restoringInverse(ctx, T, id, Object.keys(values), (previous) => call('task.update', { id, patch: previous }));
    return { ops: [op(T, id, 'update', values)], inverse, entityIds: [id] };
  },
});

export const taskDelete = defineAction({
  name: 'task.delete',
  description: 'Task löschen (wiederherstellbar).',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('task.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const taskRestore = defineAction({
  name: 'task.restore',
  description: 'Gelöschte Task wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('task.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const taskActions = [
  taskCreate,
  subtaskCreate,
  taskUpdate,
  taskAssign,
  taskComplete,
  taskUncomplete,
  taskReopen,
  taskMove,
  taskDelete,
  taskRestore,
];
