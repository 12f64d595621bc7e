/** Project actions. */
import { z } from 'zod';
import { DEFAULT_COLOR } from '../entities/types';
import { keysAfter } from '../sortkeys/sortKey';
import type { PlannedOp } from '../mutations/types';
import { color, date, idList, patch, trimmed, uuid } from './blocks';
import { call, defined, nowIso, op, previousFlag, restoringInverse, rowId } from './planHelpers';
import { defineAction } from './types';

const T = 'projects';

const deleteInput = z.object({ id: uuid, task_ids: idList(50).optional(), milestone_ids: idList(50).optional() });

export const projectCreate = defineAction({
  name: 'project.create',
  description: 'Projekt anlegen (Name, Farbe, Zieldatum, Vorlage) mit Start-Tasks und Meilensteinen.',
  input: z.object({
    id: uuid.optional(),
    name: trimmed(1, 120),
    color: color.optional(),
    target_date: date.nullable().optional(),
    template_key: z.enum(['empty', 'client', 'launch']).optional(),
    tasks: z.array(z.object({ title: trimmed(1, 200) })).max(20).optional(),
    milestones: z.array(z.object({ title: trimmed(1, 200), due_date: date.nullable() })).max(20).optional(),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const id = rowId(ctx, input.id);
    const ops: PlannedOp[] = [
      op(T, id, 'insert', {
        owner_id: ctx.userId,
        name: input.name,
        color: input.color ?? DEFAULT_COLOR,
        target_date: input.target_date ?? null,
        template_key: input.template_key ?? 'empty',
        status_override: null,
      }),
    ];
    const tasks = input.tasks ?? [];
    const taskKeys = keysAfter(null, tasks.length);
    const taskIds = tasks.map((task, i) => {
      const taskId = ctx.newId();
      ops.push(
        op('tasks', taskId, 'insert', {
          status: 'todo',
          priority: 0,
          title: task.title,
          project_id: id,
          created_by: ctx.userId,
          sort_key: taskKeys[i],
        }),
      );
      return taskId;
    });
    const milestones = input.milestones ?? [];
    const milestoneKeys = keysAfter(null, milestones.length);
    const milestoneIds = milestones.map((m, i) => {
      const milestoneId = ctx.newId();
      ops.push(
        op('milestones', milestoneId, 'insert', {
          project_id: id,
          title: m.title,
          due_date: m.due_date,
          sort_key: milestoneKeys[i],
        }),
      );
      return milestoneId;
    });
    return {
      ops,
      inverse: call('project.delete', { id, task_ids: taskIds, milestone_ids: milestoneIds }),
      entityIds: [id, ...taskIds, ...milestoneIds],
    };
  },
});

export const projectUpdate = defineAction({
  name: 'project.update',
  description: 'Projekt umbenennen, Farbe oder Zieldatum ändern.',
  input: z.object({ id: uuid, patch: patch({ name: trimmed(1, 120), color, target_date: date.nullable() }) }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, T, input.id, Object.keys(values), (p) => call('project.update', { id: input.id, patch: p }));
    return { ops: [op(T, input.id, 'update', values)], inverse, entityIds: [input.id] };
  },
});

export const projectSetStatus = defineAction({
  name: 'project.set_status',
  description: 'Projektstatus manuell setzen oder mit null auf automatisch zurücksetzen.',
  input: z.object({ id: uuid, status: z.enum(['critical', 'at_risk', 'on_track']).nullable() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const inverse = restoringInverse(ctx, T, input.id, ['status_override'], (p) =>
      call('project.set_status', { id: input.id, status: p.status_override }),
    );
    return { ops: [op(T, input.id, 'update', { status_override: input.status })], inverse, entityIds: [input.id] };
  },
});

export const projectArchive = defineAction({
  name: 'project.archive',
  description: 'Projekt archivieren oder aus dem Archiv wiederherstellen.',
  input: z.object({ id: uuid, archived: z.boolean() }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const was = previousFlag(ctx, T, input.id, 'archived_at');
    return {
      ops: [op(T, input.id, 'update', { archived_at: input.archived ? nowIso(ctx) : null })],
      inverse: was === undefined ? null : call('project.archive', { id: input.id, archived: was }),
      entityIds: [input.id],
    };
  },
});

function cascade(kind: 'delete' | 'restore', input: z.output<typeof deleteInput>): PlannedOp[] {
  return [
    op(T, input.id, kind),
    ...(input.task_ids ?? []).map((id) => op('tasks', id, kind)),
    ...(input.milestone_ids ?? []).map((id) => op('milestones', id, kind)),
  ];
}

export const projectDelete = defineAction({
  name: 'project.delete',
  description: 'Projekt löschen (wiederherstellbar). Nur der Owner.',
  input: deleteInput,
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: cascade('delete', input), inverse: call('project.restore', { ...input }), entityIds: [input.id] };
  },
});

export const projectRestore = defineAction({
  name: 'project.restore',
  description: 'Gelöschtes Projekt wiederherstellen.',
  input: deleteInput,
  requiresConfirmation: false,
  plan(_ctx, input) {
    return { ops: cascade('restore', input), inverse: call('project.delete', { ...input }), entityIds: [input.id] };
  },
});

export const projectActions = [projectCreate, projectUpdate, projectSetStatus, projectArchive, projectDelete, projectRestore];
