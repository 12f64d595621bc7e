/** Inputs of the create actions the capture screen and the composer send. */
import type { Task } from '../../core';
import { keyBetween, maxKey } from '../../core';

/** A sort key after the greatest `sort_key` of `tasks` (the end of every list). */
export function sortKeyAfterAll(tasks: readonly Pick<Task, 'sort_key'>[]): string {
  return keyBetween(maxKey(tasks.map((t) => t.sort_key)), null);
}

/** Longest text that becomes a note's title; longer text becomes its body. */
export const NOTE_TITLE_MAX = 200;

/** "note.create" input for captured text: the trimmed text is the title when
 *  short enough, otherwise the body (and no title). */
export function noteInput(text: string, projectId: string | null): Record<string, unknown> {
  const trimmed = text.trim();
  const content = trimmed.length <= NOTE_TITLE_MAX ? { title: trimmed } : { body: trimmed };
  return projectId ? { ...content, project_id: projectId } : content;
}
