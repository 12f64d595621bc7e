import { describe, expect, it } from 'vitest';
import { DirectionButtons, type TapTimers } from './buttons';
import type { Direction } from './input';

/** Timers that run only when the test advances time. */
function fakeTimers(): TapTimers & { advance(ms: number): void } {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  return {
    set(fn, ms) {
      const id = next++;
      due.set(id, { at: now + ms, fn });
      return id;
    },
    clear(h) {
      due.delete(h as number);
    },
    advance(ms) {
      now += ms;
      for (const [id, t] of [...due].sort((a, b) => a[1].at - b[1].at)) {
        if (t.at <= now && due.has(id)) {
          due.delete(id);
          t.fn();
        }
      }
    },
  };
}

type Step = ['down' | 'up' | 'key', Direction] | ['wait', number] | ['releaseAll'];

describe('DirectionButtons', () => {
  const cases: [string, Step[], string[]][] = [
    ['pointer press and release', [['down', 'left'], ['up', 'left']], ['left+', 'left-']],
    ['pointer leave without a press sends nothing', [['up', 'right']], []],
    ['a second pointer down is not sent twice', [['down', 'up'], ['down', 'up'], ['up', 'up']], ['up+', 'up-']],
    ['two buttons at once', [['down', 'left'], ['down', 'up'], ['up', 'left'], ['up', 'up']], ['left+', 'up+', 'left-', 'up-']],
    ['a keyboard tap lasts 150 ms', [['key', 'right'], ['wait', 149]], ['right+']],
    ['a keyboard tap is released after 150 ms', [['key', 'right'], ['wait', 150]], ['right+', 'right-']],
    ['a second tap keeps the button down', [['key', 'down'], ['wait', 100], ['key', 'down'], ['wait', 100]], ['down+']],
    ['the second tap ends 150 ms after it', [['key', 'down'], ['wait', 100], ['key', 'down'], ['wait', 150]], ['down+', 'down-']],
    ['a pointer release ends a tap at once, the timer sends nothing more', [['key', 'left'], ['up', 'left'], ['wait', 500]], ['left+', 'left-']],
    ['releasing all', [['down', 'left'], ['key', 'right'], ['releaseAll'], ['wait', 500]], ['left+', 'right+', 'left-', 'right-']],
  ];
  it.each(cases)('%s', (_name, steps, expected) => {
    const timers = fakeTimers();
    const sent: string[] = [];
    const buttons = new DirectionButtons((d, p) => sent.push(`${d}${p ? '+' : '-'}`), timers);
    for (const s of steps) {
      if (s[0] === 'down') buttons.pointerDown(s[1]);
      else if (s[0] === 'up') buttons.pointerUp(s[1]);
      else if (s[0] === 'key') buttons.keyActivate(s[1]);
      else if (s[0] === 'wait') timers.advance(s[1]);
      else buttons.releaseAll();
    }
    expect(sent).toEqual(expected);
  });
});
