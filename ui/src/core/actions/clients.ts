/** Area ("Bereich", table `clients`) actions and the project-to-area link. */
import { z } from 'zod';
import { DEFAULT_COLOR } from '../entities/types';
import { color, nullableUuid, patch, sortKey, trimmed, uuid } from './blocks';
import { call, defined, nowIso, op, previousFlag, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'clients';
const clientNotes = z.string().max(2000).nullable();

export const clientCreate = defineAction({
  name: 'client.create',
  description: 'Kunden anlegen (Name, Farbe, Notiz).',
  input: z.object({
    id: uuid.optional(),
    name: trimmed(1, 120),
    color: color.optional(),
    notes: clientNotes.optional(),
    sort_key: sortKey.optional(),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const { id: givenId, ...fields } = input;
    const id = rowId(ctx, givenId);
    const values = { color: DEFAULT_COLOR, notes: null, sort_key: 'a0', ...defined(fields), owner_id: ctx.userId };
    return { ops: [op(T, id, 'insert', values)], inverse: call('client.delete', { id }), entityIds: [id] };
  },
});

export const clientUpdate = defineAction({
  name: 'client.update',
  description: 'Kunden umbenennen, Farbe, Notiz oder Reihenfolge ändern.',
  input: z.object({ id: uuid, patch: patch({ name: trimmed(1, 120), color, notes: clientNotes, sort_key: sortKey }) }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (p) => call('client.update', { id: input.id, patch: p }));
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const clientArchive = defineAction({
  name: 'client.archive',
  description: 'Kunden archivieren oder wieder aktivieren.',
  input: z.object({ id: uuid, archived: z.boolean() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const was = previousFlag(ctx, T, input.id, 'archived_at');
    return {
      ops: [op(T, input.id, 'update', { archived_at: input.archived ? nowIso(ctx) : null })],
      inverse: was === undefined ? null : call('client.archive', { id: input.id, archived: was }),
      entityIds: [input.id],
    };
  },
});

export const clientDelete = defineAction({
  name: 'client.delete',
  description: 'Kunden löschen (wiederherstellbar); Projekte und Listen bleiben bestehen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('client.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const clientRestore = defineAction({
  name: 'client.restore',
  description: 'Gelöschten Kunden wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('client.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const projectAssignClient = defineAction({
  name: 'project.assign_client',
  description: 'Projekt einem Kunden zuordnen oder die Zuordnung lösen (null).',
  input: z.object({ id: uuid, client_id: nullableUuid }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, 'projects', input.id, ['client_id'], (p) =>
      call('project.assign_client', { id: input.id, client_id: p.client_id }),
    );
    return {
      ops: [op('projects', input.id, 'update', { client_id: input.client_id })],
      inverse,
      entityIds: input.client_id ? [input.id, input.client_id] : [input.id],
    };
  },
});

export const clientActions = [clientCreate, clientUpdate, clientArchive, clientDelete, clientRestore, projectAssignClient];
