/** The command catalogue: every action a user (or the assistant, once the
 *  user confirmed) can take, by name. Fixed at build time. */
import { UnknownActionError } from '../errors';
import { clientActions } from './clients';
import { milestoneActions } from './milestones';
import { noteActions } from './notes';
import { onlineActions } from './online';
import { profileUpdate } from './profile';
import { projectActions } from './projects';
import { listActions } from './lists';
import { taskActions } from './tasks';
import { timeActions } from './time';
import type { ActionDefinition } from './types';

const ALL: readonly ActionDefinition[] = [
  ...taskActions,
  ...listActions,
  ...clientActions,
  ...projectActions,
  ...milestoneActions,
  ...timeActions,
  ...noteActions,
  profileUpdate,
  ...onlineActions,
] as unknown as readonly ActionDefinition[];

/** Action name to definition. */
export const catalogue: ReadonlyMap<string, ActionDefinition> = new Map(ALL.map((a) => [a.name, a]));

/** Every action name, in catalogue order. */
export const actionNames: readonly string[] = ALL.map((a) => a.name);

/** The definition of `name`; throws `UnknownActionError` for other names. */
export function getAction(name: string): ActionDefinition {
  const def = catalogue.get(name);
  if (!def) throw new UnknownActionError(name);
  return def;
}

/** True when `name` is in the catalogue and online-only. */
export function isOnlineAction(name: string): boolean {
  return catalogue.get(name)?.online === true;
}

/** True when `name` is in the catalogue. */
export function hasAction(name: string): boolean {
  return catalogue.has(name);
}
