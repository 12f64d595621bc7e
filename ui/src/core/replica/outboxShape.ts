/** Checks on mutations read back from the local database. A stored outbox
 *  entry that is not a well-formed mutation is dropped rather than allowed to
 *  break the restore of everything else. */
import { isHlc } from '../clock/hlc';
import type { Mutation } from '../mutations/types';
import { isPlainObject } from '../util/json';

const KINDS = new Set(['insert', 'update', 'delete', 'restore']);

function isOperation(v: unknown): boolean {
  return (
    isPlainObject(v) &&
    typeof v.table === 'string' &&
    typeof v.id === 'string' &&
    typeof v.kind === 'string' &&
    KINDS.has(v.kind) &&
    isPlainObject(v.values) &&
    isHlc(v.hlc)
  );
}

/** True for a record with the fields a mutation needs to be replayed and pushed. */
export function isMutation(v: unknown): v is Mutation {
  if (!isPlainObject(v)) return false;
  if (typeof v.client_id !== 'string' || typeof v.action !== 'string' || typeof v.actor !== 'string') return false;
  if (!isPlainObject(v.payload)) return false;
  if (v.inverse !== null && !(isPlainObject(v.inverse) && typeof v.inverse.action === 'string' && isPlainObject(v.inverse.payload))) {
    return false;
  }
  if (!Array.isArray(v.entity_ids) || !v.entity_ids.every((e) => typeof e === 'string')) return false;
  if (v.undoes !== undefined && typeof v.undoes !== 'string') return false;
  return Array.isArray(v.ops) && v.ops.every(isOperation);
}
