/** Online-only actions: sharing, notifications and connected accounts. They
 *  build mutations like every action but are sent at once and never queued;
 *  the replica learns their effect from the next pull. */
import { z } from 'zod';
import { email, role, uuid, withTarget } from './blocks';
import { call, nowIso, op, rowId } from './planHelpers';
import { defineAction } from './types';

/** The project or area an input names, as table prefix and id. */
function target(input: { project_id?: string; client_id?: string }): { kind: 'project' | 'client'; id: string } {
  return input.project_id !== undefined ? { kind: 'project', id: input.project_id } : { kind: 'client', id: input.client_id! };
}

export const memberInvite = defineAction({
  name: 'member.invite',
  description:
    'Person per E-Mail in ein Projekt oder einen Kunden einladen (Rolle editor oder viewer). Nur der Owner; die Edge Function verschickt die Mail.',
  input: withTarget({ id: uuid.optional(), email, role }),
  requiresConfirmation: true,
  online: true,
  plan(ctx, input) {
    const id = rowId(ctx, input.id);
    const t = target(input);
    return {
      ops: [op('project_invites', id, 'insert', { [`${t.kind}_id`]: t.id, email: input.email, role: input.role })],
      inverse: call('invite.cancel', { id }),
      entityIds: [id, t.id],
    };
  },
});

export const inviteCancel = defineAction({
  name: 'invite.cancel',
  description: 'Offene Einladung zurückziehen.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  online: true,
  plan(_ctx, input) {
    return { ops: [op('project_invites', input.id, 'delete')], inverse: null, entityIds: [input.id] };
  },
});

export const memberSetRole = defineAction({
  name: 'member.set_role',
  description: 'Rolle eines Mitglieds ändern (editor/viewer). Nur der Owner.',
  input: withTarget({ user_id: uuid, role, previous_role: role.optional() }),
  requiresConfirmation: false,
  online: true,
  plan(_ctx, input) {
    const t = target(input);
    const targetField = { [`${t.kind}_id`]: t.id };
    return {
      ops: [op(`${t.kind}_members`, t.id, 'update', { user_id: input.user_id, role: input.role })],
      inverse: input.previous_role
        ? call('member.set_role', { ...targetField, user_id: input.user_id, role: input.previous_role })
        : null,
      entityIds: [t.id, input.user_id],
    };
  },
});

export const memberRemove = defineAction({
  name: 'member.remove',
  description:
    'Mitglied aus einem Projekt oder Kunden entfernen; seine Zuständigkeiten entfallen. Nur der Owner. Nicht rückgängig zu machen (neu einladen).',
  input: withTarget({ user_id: uuid }),
  requiresConfirmation: true,
  online: true,
  plan(_ctx, input) {
    const t = target(input);
    return {
      ops: [op(`${t.kind}_members`, t.id, 'delete', { user_id: input.user_id })],
      inverse: null,
      entityIds: [t.id, input.user_id],
    };
  },
});

export const shareCreate = defineAction({
  name: 'share.create',
  description: 'Nur-Lese-Link auf den Status eines Projekts erzeugen (14 Tage gültig).',
  input: z.object({ id: uuid.optional(), project_id: uuid }),
  requiresConfirmation: false,
  online: true,
  plan(ctx, input) {
    const id = rowId(ctx, input.id);
    return {
      ops: [op('share_links', id, 'insert', { entity_type: 'project_status', entity_id: input.project_id, created_by: ctx.userId })],
      inverse: call('share.revoke', { id }),
      entityIds: [id, input.project_id],
    };
  },
});

export const shareRevoke = defineAction({
  name: 'share.revoke',
  description: 'Status-Link widerrufen; danach zeigt er nur noch eine neutrale Fehlerseite.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  online: true,
  plan(ctx, input) {
    return { ops: [op('share_links', input.id, 'update', { revoked_at: nowIso(ctx) })], inverse: null, entityIds: [input.id] };
  },
});

export const notificationRead = defineAction({
  name: 'notification.read',
  description: 'Hinweis im Widget als gelesen markieren.',
  input: z.object({ id: uuid }),
  requiresConfirmation: false,
  online: true,
  plan(ctx, input) {
    return { ops: [op('notifications', input.id, 'update', { read_at: nowIso(ctx) })], inverse: null, entityIds: [input.id] };
  },
});

function disconnect(name: string, description: string) {
  return defineAction({
    name,
    description,
    input: z.object({ id: uuid }),
    requiresConfirmation: true,
    online: true,
    plan(_ctx, input) {
      return { ops: [op('integrations', input.id, 'delete')], inverse: null, entityIds: [input.id] };
    },
  });
}

export const googleDisconnect = disconnect(
  'google.disconnect',
  'Google-Konto trennen: Token widerrufen, Kalender-Termine und Verknüpfungen entfernen.',
);

export const integrationDisconnect = disconnect(
  'integration.disconnect',
  'Kalender-Konto trennen: Zugriff entfernen, Termine dieses Kontos entfernen.',
);

const googleListEntry = z.object({
  id: z.string().trim().min(1).max(200),
  target: z.union([z.literal('new'), uuid]),
});

/** Google Tasks configuration: a mode and at most 50 list entries, no Google
 *  list twice and no own list (other than "new") as the target of two. */
export const googleTasksConfig = z
  .object({ mode: z.enum(['lists', 'separate']), lists: z.array(googleListEntry).max(50) })
  .check((ctx) => {
    const ids = new Set<string>();
    const targets = new Set<string>();
    ctx.value.lists.forEach((entry, i) => {
      if (ids.has(entry.id)) ctx.issues.push({ code: 'custom', message: 'doppelte Google-Liste', path: ['lists', i, 'id'], input: entry.id });
      ids.add(entry.id);
      if (entry.target !== 'new') {
        const t = entry.target.toLowerCase();
        if (targets.has(t)) ctx.issues.push({ code: 'custom', message: 'doppeltes Ziel', path: ['lists', i, 'target'], input: entry.target });
        targets.add(t);
      }
    });
  });

export const googleConfigureTasks = defineAction({
  name: 'google.configure_tasks',
  description: 'Google Tasks einrichten: Google-Listen zum Abgleich auswählen oder nur eine eigene Liste verwenden.',
  input: z.object({ id: uuid, config: googleTasksConfig }),
  requiresConfirmation: false,
  online: true,
  plan(_ctx, input) {
    return { ops: [op('integrations', input.id, 'update', { tasks_config: input.config })], inverse: null, entityIds: [input.id] };
  },
});

export const googleSetTasksAccount = defineAction({
  name: 'google.set_tasks_account',
  description: 'Google-Konto wählen, mit dem Google Tasks abgeglichen wird.',
  input: z.object({ id: uuid }),
  requiresConfirmation: true,
  online: true,
  plan(_ctx, input) {
    return { ops: [op('integrations', input.id, 'update', { tasks_account: true })], inverse: null, entityIds: [input.id] };
  },
});

export const integrationSelectCalendars = defineAction({
  name: 'integration.select_calendars',
  description: 'Auswählen, welche Kalender eines verbundenen Kontos angezeigt werden.',
  input: z.object({
    id: uuid,
    selection: z
      .record(z.string().min(1).max(1024), z.boolean())
      .refine((s) => Object.keys(s).length <= 200, 'zu viele Kalender'),
  }),
  requiresConfirmation: false,
  online: true,
  plan(_ctx, input) {
    return {
      ops: [op('integrations', input.id, 'update', { calendar_selection: input.selection })],
      inverse: null,
      entityIds: [input.id],
    };
  },
});

export const integrationSetBlocksTarget = defineAction({
  name: 'integration.set_blocks_target',
  description: 'Kalender wählen, in den Tasks mit Uhrzeit als Termin eingetragen werden.',
  input: z.object({ id: uuid, on: z.boolean() }),
  requiresConfirmation: false,
  online: true,
  plan(_ctx, input) {
    return { ops: [op('integrations', input.id, 'update', { blocks_target: input.on })], inverse: null, entityIds: [input.id] };
  },
});

export const onlineActions = [
  memberInvite,
  inviteCancel,
  memberSetRole,
  memberRemove,
  shareCreate,
  shareRevoke,
  notificationRead,
  googleDisconnect,
  googleConfigureTasks,
  googleSetTasksAccount,
  integrationDisconnect,
  integrationSelectCalendars,
  integrationSetBlocksTarget,
];
