/** Building a mutation from an action name, a context and an input. */
import { ActionInputError, UnknownActionError } from '../errors';
import { catalogue } from '../actions/catalogue';
import type { ActionContext } from '../actions/types';
import { cloneJson, deepFreeze, isPlainObject } from '../util/json';
import type { Mutation, Operation } from './types';

/** Validates `input` against the action's schema, runs its plan step and
 *  assembles the stamped mutation (one clock tick per operation, in order).
 *  Throws `UnknownActionError`, `ActionInputError` (with the schema's issues)
 *  or the plan step's error; builds nothing on failure. The result is frozen. */
export function buildMutation(action: string, ctx: ActionContext, input: unknown): Mutation {
  const def = catalogue.get(action);
  if (!def) throw new UnknownActionError(action);
  const parsed = def.input.safeParse(input);
  if (!parsed.success) {
    throw new ActionInputError(
      action,
      parsed.error.issues.map((i) => ({ path: i.path, message: i.message, code: i.code })),
    );
  }
  // The validated input becomes the payload; copy it so nothing the caller
  // still holds is shared with the outbox.
  const payload = cloneJson(parsed.data) as Record<string, unknown>;
  if (!isPlainObject(payload)) throw new ActionInputError(action, [{ path: [], message: 'Objekt erwartet' }]);
  const plan = def.plan(ctx, cloneJson(payload));
  const ops: Operation[] = plan.ops.map((o) => ({
    table: o.table,
    id: o.id,
    kind: o.kind,
    values: cloneJson(o.values),
    hlc: ctx.hlc(),
  }));
  const mutation: Mutation = {
    client_id: ctx.newId(),
    action,
    actor: ctx.actor || 'user',
    payload,
    inverse: plan.inverse ? cloneJson(plan.inverse) : null,
    entity_ids: [...plan.entityIds],
    ops,
  };
  return deepFreeze(mutation);
}
