/** What running a search entry does: record "command_used", then create
 *  the task for today, open the new-project form, switch to AI input, or
 *  open the list, project or task that was hit. */
import type { Mutation } from '../core';
import { keyBetween, maxKey } from '../core/sortkeys/sortKey';
import type { NavigationRequest } from '../shell/panelRoute';
import type { Entry } from './search';

export interface RunEntryDeps {
  dispatch(action: string, input: unknown): Mutation | null;
  navigate(request: NavigationRequest): void;
  record(name: string, props: Record<string, string | number>): void;
  /** Today in the profile's time zone ("YYYY-MM-DD"). */
  today(): string;
  /** Sort keys of all tasks. */
  taskSortKeys(): Iterable<unknown>;
  /** Switches to AI input with the text and sends it. */
  sendAi(text: string): void;
}

export function runEntry(entry: Entry, deps: RunEntryDeps): void {
  // Sending to the AI records its own "command_used".
  if (entry.type !== 'ai') deps.record('command_used', { type: entry.type === 'hit' ? entry.item.kind : entry.type });
  switch (entry.type) {
    case 'createTask': {
      const title = entry.title.trim();
      if (!title) {
        deps.navigate({ view: 'tasks', list: 'today' });
        return;
      }
      let mutation: Mutation | null = null;
      try {
        mutation = deps.dispatch('task.create', {
          title,
          due_date: deps.today(),
          sort_key: keyBetween(maxKey(deps.taskSortKeys()), null),
          source: 'command',
        });
      } catch {
        mutation = null;
      }
      deps.navigate(mutation ? { view: 'tasks', list: 'today', created: { mutation, title } } : { view: 'tasks', list: 'today' });
      return;
    }
    case 'createProject':
      deps.navigate({ view: 'projects', create: entry.name.trim() });
      return;
    case 'ai':
      deps.sendAi(entry.text);
      return;
    case 'hit': {
      const { kind, id } = entry.item;
      if (kind === 'list') deps.navigate({ view: 'tasks', list: id });
      else if (kind === 'project') deps.navigate({ view: 'projects', projectId: id });
      else deps.navigate({ view: 'tasks', taskId: id });
    }
  }
}
