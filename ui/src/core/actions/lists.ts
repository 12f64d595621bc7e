/** Actions on the user's own lists. */
import { z } from 'zod';
import { nullableUuid, sortKey, trimmed, uuid } from './blocks';
import { call, op, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'lists';

export const listCreate = defineAction({
  name: 'list.create',
  description: 'Eigene Liste anlegen.',
  input: z.object({ id: uuid.optional(), name: trimmed(1, 60), sort_key: sortKey.optional() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const id = rowId(ctx, input.id);
    return {
      ops: [op(T, id, 'insert', { owner_id: ctx.userId, name: input.name, sort_key: input.sort_key ?? 'a0' })],
      inverse: call('list.delete', { id }),
      entityIds: [id],
    };
  },
});

export const listRename = defineAction({
  name: 'list.rename',
  description: 'Liste umbenennen.',
  input: z.object({ id: uuid, name: trimmed(1, 60) }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['name'], (p) => call('list.rename', { id: input.id, name: p.name }));
    return { ops: [op(T, input.id, 'update', { name: input.name })], inverse, entityIds: [input.id] };
  },
});

export const listMove = defineAction({
  name: 'list.move',
  description: 'Eigene Liste umsortieren (Reihenfolge der Tabs).',
  input: z.object({ id: uuid, sort_key: sortKey }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['sort_key'], (p) => call('list.move', { id: input.id, sort_key: p.sort_key }));
    return { ops: [op(T, input.id, 'update', { sort_key: input.sort_key })], inverse, entityIds: [input.id] };
  },
});

export const listAssignClient = defineAction({
  name: 'list.assign_client',
  description: 'Eigene Liste einem Kunden zuordnen oder die Zuordnung lösen (null).',
  input: z.object({ id: uuid, client_id: nullableUuid }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['client_id'], (p) =>
      call('list.assign_client', { id: input.id, client_id: p.client_id }),
    );
    return {
      ops: [op(T, input.id, 'update', { client_id: input.client_id })],
      inverse,
      entityIds: input.client_id ? [input.id, input.client_id] : [input.id],
    };
  },
});

export const listDelete = defineAction({
  name: 'list.delete',
  description: 'Liste löschen (wiederherstellbar); Tasks bleiben erhalten.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('list.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const listRestore = defineAction({
  name: 'list.restore',
  description: 'Gelöschte Liste wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('list.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const listActions = [listCreate, listRename, listMove, listAssignClient, listDelete, listRestore];
