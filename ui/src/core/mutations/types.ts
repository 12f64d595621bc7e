/** The mutation record: the unit of the outbox, of the push and of undo. */

export type OpKind = 'insert' | 'update' | 'delete' | 'restore';

/** One row change. For the membership tables `id` is the project or area id
 *  and the member sits in `values.user_id`. */
export interface Operation {
  readonly table: string;
  readonly id: string;
  readonly kind: OpKind;
  readonly values: Readonly<Record<string, unknown>>;
  readonly hlc: string;
}

/** An operation as a plan step produces it, before it is stamped. */
export type PlannedOp = Omit<Operation, 'hlc'>;

/** An action with its input; used for inverses and proposals. */
export interface ActionCall {
  readonly action: string;
  readonly payload: Readonly<Record<string, unknown>>;
}

export type Actor = 'user' | 'ai' | 'agent' | 'system' | 'meeting';

export interface Mutation {
  readonly client_id: string;
  readonly action: string;
  readonly actor: string;
  readonly payload: Readonly<Record<string, unknown>>;
  readonly inverse: ActionCall | null;
  readonly entity_ids: readonly string[];
  readonly ops: readonly Operation[];
  /** Only on undo mutations: the `client_id` of the undone mutation. */
  readonly undoes?: string;
}
