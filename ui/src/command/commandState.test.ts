import { describe, expect, it } from 'vitest';
import { commandReducer, initialCommandState, type CommandAction, type CommandState } from './commandState';

const proposals = [{ id: 'p1', action: 'list.create' as const, payload: { name: 'Privat' } }];
const run = (actions: CommandAction[], from: CommandState = initialCommandState('ai', 'x')) => actions.reduce(commandReducer, from);

describe('commandReducer: answers and sends', () => {
  it.each<[string, CommandAction[], string, string | null]>([
    ['the answer to the latest send shows the proposals', [{ type: 'send', text: 'a', seq: 1 }, { type: 'answer', seq: 1, proposals }], 'confirm', null],
    ['an answer to an older send is dropped', [{ type: 'send', text: 'a', seq: 1 }, { type: 'send', text: 'b', seq: 2 }, { type: 'answer', seq: 1, proposals }], 'thinking', null],
    ['a failure of an older send is dropped', [{ type: 'send', text: 'a', seq: 1 }, { type: 'send', text: 'b', seq: 2 }, { type: 'failure', seq: 1, problem: 'limit' }], 'thinking', null],
    ['leaving AI mode while thinking drops the answer', [{ type: 'send', text: 'a', seq: 1 }, { type: 'mode', mode: 'search' }, { type: 'answer', seq: 1, proposals }], 'input', null],
    ['no proposals: "empty", back to input', [{ type: 'send', text: 'a', seq: 1 }, { type: 'answer', seq: 1, proposals: [] }], 'input', 'empty'],
    ['a failure: its problem, back to input', [{ type: 'send', text: 'a', seq: 1 }, { type: 'failure', seq: 1, problem: 'limit' }], 'input', 'limit'],
    ['a new send clears the problem', [{ type: 'problem', problem: 'offline' }, { type: 'send', text: 'a', seq: 1 }], 'thinking', null],
    ['discarding returns to input', [{ type: 'send', text: 'a', seq: 1 }, { type: 'answer', seq: 1, proposals }, { type: 'discard' }], 'input', null],
  ])('%s', (_name, actions, phase, problem) => {
    const state = run(actions);
    expect(state.phase.name).toBe(phase);
    expect(state.problem).toBe(problem);
    expect(state.text).toBe('x');
  });

  it('the confirm list is titled with the text that was sent', () => {
    const state = run([{ type: 'send', text: 'Morgen Steuer', seq: 1 }, { type: 'text', text: 'anders' }, { type: 'answer', seq: 1, proposals }]);
    expect(state.phase).toMatchObject({ name: 'confirm', text: 'Morgen Steuer' });
  });

  it('the mode does not change while the proposals or the result are shown', () => {
    const confirm = run([{ type: 'send', text: 'a', seq: 1 }, { type: 'answer', seq: 1, proposals }]);
    expect(commandReducer(confirm, { type: 'mode', mode: 'search' })).toBe(confirm);
  });
});
