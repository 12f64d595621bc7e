/** Milestone actions. */
import { z } from 'zod';
import { date, patch, sortKey, trimmed, uuid } from './blocks';
import { call, defined, nowIso, op, previousFlag, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'milestones';

export const milestoneCreate = defineAction({
  name: 'milestone.create',
  description: 'Meilenstein in einem Projekt anlegen (Titel, optional Datum).',
  input: z.object({
    id: uuid.optional(),
    project_id: uuid,
    title: trimmed(1, 200),
    due_date: date.nullable().optional(),
    sort_key: sortKey.optional(),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const { id: givenId, ...fields } = input;
    const id = rowId(ctx, givenId);
    const values = { due_date: null, sort_key: 'a0', ...defined(fields) };
    return { ops: [op(T, id, 'insert', values)], inverse: call('milestone.delete', { id }), entityIds: [id, input.project_id] };
  },
});

export const milestoneUpdate = defineAction({
  name: 'milestone.update',
  description: 'Meilenstein umbenennen, Datum oder Reihenfolge ändern.',
  input: z.object({ id: uuid, patch: patch({ title: trimmed(1, 200), due_date: date.nullable(), sort_key: sortKey }) }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (p) => call('milestone.update', { id: input.id, patch: p }));
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const milestoneComplete = defineAction({
  name: 'milestone.complete',
  description: 'Meilenstein abhaken oder wieder öffnen.',
  input: z.object({ id: uuid, done: z.boolean() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const was = previousFlag(ctx, T, input.id, 'done_at');
    return {
      ops: [op(T, input.id, 'update', { done_at: input.done ? nowIso(ctx) : null })],
      inverse: was === undefined ? null : call('milestone.complete', { id: input.id, done: was }),
      entityIds: [input.id],
    };
  },
});

export const milestoneDelete = defineAction({
  name: 'milestone.delete',
  description: 'Meilenstein löschen (wiederherstellbar).',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('milestone.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const milestoneRestore = defineAction({
  name: 'milestone.restore',
  description: 'Gelöschten Meilenstein wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('milestone.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const milestoneActions = [milestoneCreate, milestoneUpdate, milestoneComplete, milestoneDelete, milestoneRestore];
