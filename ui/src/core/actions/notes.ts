/** Note actions. */
import { z } from 'zod';
import { nullableUuid, patch, uuid } from './blocks';
import { call, defined, nowIso, op, previousFlag, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'notes';
const BOTH_LINKED = 'Projekt oder Bereich, nicht beides';

const noteTitle = z.string().max(200);
const noteBody = z.string().max(20000);

function bothSet(o: { project_id?: string | null; client_id?: string | null }): boolean {
  return o.project_id !== undefined && o.project_id !== null && o.client_id !== undefined && o.client_id !== null;
}

export const noteCreate = defineAction({
  name: 'note.create',
  description: 'Notiz anlegen (Titel, Text, optional Projekt oder Bereich).',
  input: z
    .object({
      id: uuid.optional(),
      title: noteTitle.optional(),
      body: noteBody.optional(),
      project_id: nullableUuid.optional(),
      client_id: nullableUuid.optional(),
      pinned: z.boolean().optional(),
    })
    .refine((o) => !bothSet(o), { error: BOTH_LINKED, path: ['client_id'] }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const { id: givenId, ...fields } = input;
    const id = rowId(ctx, givenId);
    const values = { title: '', body: '', pinned: false, ...defined(fields), owner_id: ctx.userId, edited_at: nowIso(ctx) };
    return { ops: [op(T, id, 'insert', values)], inverse: call('note.delete', { id }), entityIds: [id] };
  },
});

export const noteUpdate = defineAction({
  name: 'note.update',
  description: 'Notiz ändern (Titel, Text, Zuordnung zu einem Projekt oder Bereich; null löst sie).',
  input: z.object({
    id: uuid,
    patch: patch({ title: noteTitle, body: noteBody, project_id: nullableUuid, client_id: nullableUuid }).refine((o) => !bothSet(o), {
      error: BOTH_LINKED,
      path: ['client_id'],
    }),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values: Record<string, unknown> = defined(input.patch);
    // A note links to a project or an area, never both: setting one link
    // without naming the other clears the other.
    if (typeof values.project_id === 'string' && !('client_id' in values)) values.client_id = null;
    if (typeof values.client_id === 'string' && !('project_id' in values)) values.project_id = null;
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (p) => call('note.update', { id: input.id, patch: p }));
    if ('title' in values || 'body' in values) values.edited_at = nowIso(ctx);
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const notePin = defineAction({
  name: 'note.pin',
  description: 'Notiz anheften oder lösen.',
  input: z.object({ id: uuid, pinned: z.boolean() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const row = ctx.read.get(T, input.id);
    return {
      ops: [op(T, input.id, 'update', { pinned: input.pinned })],
      inverse: row ? call('note.pin', { id: input.id, pinned: row.pinned === true }) : null,
      entityIds: [input.id],
    };
  },
});

export const noteArchive = defineAction({
  name: 'note.archive',
  description: 'Notiz archivieren oder zurückholen.',
  input: z.object({ id: uuid, archived: z.boolean() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const was = previousFlag(ctx, T, input.id, 'archived_at');
    return {
      ops: [op(T, input.id, 'update', { archived_at: input.archived ? nowIso(ctx) : null })],
      inverse: was === undefined ? null : call('note.archive', { id: input.id, archived: was }),
      entityIds: [input.id],
    };
  },
});

export const noteDelete = defineAction({
  name: 'note.delete',
  description: 'Notiz löschen (wiederherstellbar).',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('note.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const noteRestore = defineAction({
  name: 'note.restore',
  description: 'Gelöschte Notiz wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('note.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const noteActions = [noteCreate, noteUpdate, notePin, noteArchive, noteDelete, noteRestore];
