/** Shapes shared by the action definitions. */
import type { z } from 'zod';
import type { RawRow } from '../entities/types';
import type { ActionCall, PlannedOp } from '../mutations/types';

/** Read access to the replica; every method returns copies. */
export interface ReplicaReader {
  /** The row (deleted or not), or undefined. */
  get(table: string, id: string): RawRow | undefined;
  /** The rows that are not deleted. */
  all(table: string): RawRow[];
  allIncludingDeleted(table: string): RawRow[];
}

/** What a plan step receives. */
export interface ActionContext {
  readonly userId: string;
  readonly actor: string;
  readonly read: ReplicaReader;
  /** Ticks the clock and returns the new HLC. */
  hlc(): string;
  /** A new version-7 UUID. */
  newId(): string;
  /** Milliseconds since 1970-01-01 UTC. */
  now(): number;
}

/** What a plan step returns. */
export interface Plan {
  readonly ops: PlannedOp[];
  readonly inverse: ActionCall | null;
  readonly entityIds: string[];
}

export interface ActionDefinition<S extends z.ZodType = z.ZodType> {
  readonly name: string;
  /** German sentence for people and assistants. */
  readonly description: string;
  readonly input: S;
  readonly requiresConfirmation: boolean;
  /** Online-only: sent at once, never queued. */
  readonly online?: boolean;
  plan(ctx: ActionContext, input: z.output<S>): Plan;
}

/** Helper that keeps the schema's output type on the plan step. */
export function defineAction<S extends z.ZodType>(def: ActionDefinition<S>): ActionDefinition<S> {
  return def;
}
