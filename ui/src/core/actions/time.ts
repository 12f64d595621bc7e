/** Time-tracking actions. */
import { z } from 'zod';
import type { PlannedOp } from '../mutations/types';
import { idList, patch, timestamp, uuid } from './blocks';
import { call, defined, nowIso, op, restoringInverse, rowId } from './planHelpers';
import { defineAction, type ActionContext } from './types';

const T = 'time_entries';

/** `end`, or the entry's own start when that is later (an end never precedes
 *  its start). */
function endNotBeforeStart(ctx: ActionContext, entryId: string, end: string): string {
  const entry = ctx.read.get(T, entryId);
  const started = entry && typeof entry.started_at === 'string' ? entry.started_at : null;
  if (started !== null && Date.parse(started) > Date.parse(end)) return started;
  return end;
}

export const timeStart = defineAction({
  name: 'time.start',
  description: 'Zeiterfassung für eine Task starten; laufende eigene Timer (stop_ids) werden dabei gestoppt.',
  input: z.object({ id: uuid.optional(), task_id: uuid, started_at: timestamp.optional(), stop_ids: idList(20).optional() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const id = rowId(ctx, input.id);
    const start = input.started_at ?? nowIso(ctx);
    const stopList = [...new Set(input.stop_ids ?? [])].filter((s) => s !== id);
    const ops: PlannedOp[] = stopList.map((s) => op(T, s, 'update', { ended_at: endNotBeforeStart(ctx, s, start) }));
    ops.push(op(T, id, 'insert', { user_id: ctx.userId, task_id: input.task_id, started_at: start }));
    return {
      ops,
      inverse: call('time.discard', stopList.length > 0 ? { id, resume_ids: stopList } : { id }),
      entityIds: [id],
    };
  },
});

export const timeStop = defineAction({
  name: 'time.stop',
  description: 'Laufende Zeiterfassung stoppen.',
  input: z.object({ id: uuid, ended_at: timestamp.optional() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const end = endNotBeforeStart(ctx, input.id, input.ended_at ?? nowIso(ctx));
    return {
      ops: [op(T, input.id, 'update', { ended_at: end })],
      inverse: call('time.update', { id: input.id, patch: { ended_at: null } }),
      entityIds: [input.id],
    };
  },
});

export const timeUpdate = defineAction({
  name: 'time.update',
  description: 'Beginn oder Ende eines Zeiteintrags korrigieren (Ende null = läuft wieder).',
  input: z.object({ id: uuid, patch: patch({ started_at: timestamp, ended_at: timestamp.nullable() }) }).check((ctx) => {
    const { started_at, ended_at } = ctx.value.patch;
    if (typeof started_at === 'string' && typeof ended_at === 'string' && Date.parse(ended_at) < Date.parse(started_at)) {
      ctx.issues.push({ code: 'custom', message: 'Ende vor Beginn', path: ['patch', 'ended_at'], input: ended_at });
    }
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (p) => call('time.update', { id: input.id, patch: p }));
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const timeDelete = defineAction({
  name: 'time.delete',
  description: 'Zeiteintrag löschen (wiederherstellbar).',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'delete')], inverse: call('time.restore', { id: input.id }), entityIds: [input.id] };
  },
});

export const timeRestore = defineAction({
  name: 'time.restore',
  description: 'Gelöschten Zeiteintrag wiederherstellen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: [op(T, input.id, 'restore')], inverse: call('time.delete', { id: input.id }), entityIds: [input.id] };
  },
});

export const timeDiscard = defineAction({
  name: 'time.discard',
  description: 'Gestarteten Timer verwerfen und vorher laufende fortsetzen (Rückgängig).',
  input: z.object({ id: uuid, resume_ids: idList(20).optional() }),
  requiresConfirmation: false,
  plan(_ctx, input) {
    const resume = input.resume_ids ?? [];
    return {
      ops: [op(T, input.id, 'delete'), ...resume.map((r) => op(T, r, 'update', { ended_at: null }))],
      inverse: call('time.restore', { id: input.id }),
      entityIds: [input.id, ...resume],
    };
  },
});

export const timeActions = [timeStart, timeStop, timeUpdate, timeDelete, timeRestore, timeDiscard];
