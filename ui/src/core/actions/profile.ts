/** The profile update: the user's own profile row and synchronised settings. */
import { z } from 'zod';
import { hasAnyField } from './blocks';
import { call, defined, op, restoringInverse } from './planHelpers';
import { defineAction } from './types';

const settingsObject = z.record(z.string(), z.unknown());

export const profileUpdate = defineAction({
  name: 'profile.update',
  description: 'Eigenes Profil und synchronisierte Einstellungen ändern.',
  input: z.object({
    patch: z
      .object({
        display_name: z.string().trim().max(80),
        locale: z.enum(['de', 'en']),
        timezone: z.string().min(1).max(64),
        dock_side: z.enum(['left', 'right']),
        settings: settingsObject,
        analytics_opt_in: z.boolean(),
        onboarding_done: z.boolean(),
      })
      .partial()
      .refine(hasAnyField, 'leere Änderung'),
  }),
  requiresConfirmation: false,
  plan(ctx, input) {
    const values = defined(input.patch);
    const inverse = restoringInverse(ctx, 'profiles', ctx.userId, Object.keys(values), (p) => call('profile.update', { patch: p }));
    return { ops: [op('profiles', ctx.userId, 'update', values)], inverse, entityIds: [ctx.userId] };
  },
});

