/** Repeat presets of the task detail: the current preset of a task and the
 *  rule a chosen preset writes. */
import { PRESETS, classifyRule, presetRule, type Preset } from '../../core';

export type RepeatChoice = Preset | 'none' | 'custom';
export { PRESETS };

/** "none" without a rule, "custom" for an unreadable or non-preset rule,
 *  otherwise the first preset whose rule for the due date is the rule's
 *  canonical text. */
export function currentPreset(rule: string | null, dueDate: string | null): RepeatChoice {
  return classifyRule(rule, dueDate) ?? 'none';
}

/** The rule to store for a chosen preset ("none" clears it). */
export function ruleForChoice(choice: Preset | 'none', dueDate: string): string | null {
  return choice === 'none' ? null : presetRule(choice, dueDate);
}
