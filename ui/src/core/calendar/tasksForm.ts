/** The editable form of the Google Tasks configuration: the mode and, per
 *  Google list, its target or none when it is not selected. */
import { googleTasklistId } from '../clock/ids';
import type { TaskList } from '../entities/types';
import { entryOfList, type GoogleTaskList, type TasksConfig, type TasksConfigEntry } from './parse';

export interface TasksForm {
  readonly mode: 'lists' | 'separate';
  /** Google list id → target ("new" or a list id); absent when unselected. */
  readonly targets: Readonly<Record<string, string>>;
}

export function formOf(config: TasksConfig, lists: readonly GoogleTaskList[] | null): TasksForm {
  const targets: Record<string, string> = {};
  for (const l of lists ?? []) {
    const e = entryOfList(config, l);
    if (e) targets[l.id] = e.target;
  }
  return { mode: config.mode, targets };
}

export function sameForm(a: TasksForm, b: TasksForm): boolean {
  if (a.mode !== b.mode) return false;
  const ka = Object.keys(a.targets).sort();
  const kb = Object.keys(b.targets).sort();
  return ka.join('\n') === kb.join('\n') && ka.every((k) => a.targets[k] === b.targets[k]);
}

/** The configuration to send: one entry per selected Google list; while the
 *  Google lists are unknown, the stored entries with the new mode. */
export function configOf(form: TasksForm, stored: TasksConfig, lists: readonly GoogleTaskList[] | null): TasksConfig {
  if (lists === null) return { mode: form.mode, lists: stored.lists };
  const entries: TasksConfigEntry[] = lists.filter((l) => form.targets[l.id] !== undefined).map((l) => ({ id: l.id, target: form.targets[l.id]! }));
  return { mode: form.mode, lists: entries };
}

/** The user's own lists a Google list may target: owned by the user (or
 *  without owner and client), not its own mirror list, not chosen by another Google list. */
export function eligibleTargets(form: TasksForm, googleListId: string, own: readonly TaskList[], userId: string): TaskList[] {
  const mirror = googleTasklistId(userId, googleListId);
  const taken = new Set(Object.entries(form.targets).filter(([g, t]) => g !== googleListId && t !== 'new').map(([, t]) => t.toLowerCase()));
  return own.filter(
    (l) => (l.owner_id === userId || (l.owner_id === undefined && l.client_id === null)) && l.id !== mirror && !taken.has(l.id.toLowerCase()),
  );
}
