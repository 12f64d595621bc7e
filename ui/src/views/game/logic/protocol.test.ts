import { describe, expect, it } from 'vitest';
import {
  configMessage,
  inputMessage,
  pauseMessage,
  readFrameMessage,
  resumeMessage,
  startMessage,
  ZERO_TELEMETRY,
  type InputKey,
} from './protocol';

const frame = { name: 'frame window' };
const other = { name: 'another window' };
const telemetry = { durationMs: 60000, steps: 900, items: 12, inputs: 40, fps: 59.8 };

describe('readFrameMessage', () => {
  const accepted: [string, unknown, unknown][] = [
    ['ready', { v: 1, type: 'ready', game: 'Task Snake' }, { v: 1, type: 'ready', game: 'Task Snake' }],
    ['ready with an empty name', { v: 1, type: 'ready', game: '' }, { v: 1, type: 'ready', game: '' }],
    ['ready with 40 characters', { v: 1, type: 'ready', game: 'x'.repeat(40) }, { v: 1, type: 'ready', game: 'x'.repeat(40) }],
    ['ready with 40 astral characters', { v: 1, type: 'ready', game: '🐍'.repeat(40) }, { v: 1, type: 'ready', game: '🐍'.repeat(40) }],
    ['score 0', { v: 1, type: 'score', score: 0 }, { v: 1, type: 'score', score: 0 }],
    ['score 120', { v: 1, type: 'score', score: 120 }, { v: 1, type: 'score', score: 120 }],
    ['time', { v: 1, type: 'time', secondsLeft: 42 }, { v: 1, type: 'time', secondsLeft: 42 }],
    ['end', { v: 1, type: 'end', finalScore: 7, telemetry }, { v: 1, type: 'end', finalScore: 7, telemetry }],
    ['end with fps 0 and 1000', { v: 1, type: 'end', finalScore: 0, telemetry: { ...telemetry, fps: 1000 } }, { v: 1, type: 'end', finalScore: 0, telemetry: { ...telemetry, fps: 1000 } }],
    ['end with all-zero telemetry', { v: 1, type: 'end', finalScore: 0, telemetry: ZERO_TELEMETRY }, { v: 1, type: 'end', finalScore: 0, telemetry: ZERO_TELEMETRY }],
    ['unnamed members dropped', { v: 1, type: 'score', score: 3, token: 'x', extra: 1 }, { v: 1, type: 'score', score: 3 }],
    [
      'unnamed telemetry members dropped',
      { v: 1, type: 'end', finalScore: 1, telemetry: { ...telemetry, secret: 'y' } },
      { v: 1, type: 'end', finalScore: 1, telemetry },
    ],
  ];
  it.each(accepted)('accepts %s', (_name, data, expected) => {
    expect(readFrameMessage({ source: frame, data }, frame)).toEqual(expected);
  });

  const ignored: [string, unknown][] = [
    ['null', null],
    ['a text', '{"v":1,"type":"score","score":1}'],
    ['an array', [1, 'score']],
    ['v 2', { v: 2, type: 'score', score: 1 }],
    ['v "1"', { v: '1', type: 'score', score: 1 }],
    ['no v', { type: 'score', score: 1 }],
    ['unknown type', { v: 1, type: 'cheat', score: 1 }],
    ['type from the view', { v: 1, type: 'start', seed: 1 }],
    ['no type', { v: 1, score: 1 }],
    ['score -1', { v: 1, type: 'score', score: -1 }],
    ['score 1.5', { v: 1, type: 'score', score: 1.5 }],
    ['score as text', { v: 1, type: 'score', score: '5' }],
    ['score NaN', { v: 1, type: 'score', score: Number.NaN }],
    ['score Infinity', { v: 1, type: 'score', score: Number.POSITIVE_INFINITY }],
    ['score beyond exact integers', { v: 1, type: 'score', score: 2 ** 53 }],
    ['score missing', { v: 1, type: 'score' }],
    ['secondsLeft as text', { v: 1, type: 'time', secondsLeft: '30' }],
    ['secondsLeft -1', { v: 1, type: 'time', secondsLeft: -1 }],
    ['secondsLeft 0.5', { v: 1, type: 'time', secondsLeft: 0.5 }],
    ['ready with 41 characters', { v: 1, type: 'ready', game: 'x'.repeat(41) }],
    ['ready without a name', { v: 1, type: 'ready' }],
    ['ready with a number', { v: 1, type: 'ready', game: 5 }],
    ['end without telemetry', { v: 1, type: 'end', finalScore: 3 }],
    ['end with telemetry null', { v: 1, type: 'end', finalScore: 3, telemetry: null }],
    ['end with a negative final score', { v: 1, type: 'end', finalScore: -3, telemetry }],
    ['end with fps above 1000', { v: 1, type: 'end', finalScore: 3, telemetry: { ...telemetry, fps: 1000.5 } }],
    ['end with negative fps', { v: 1, type: 'end', finalScore: 3, telemetry: { ...telemetry, fps: -1 } }],
    ['end with fps NaN', { v: 1, type: 'end', finalScore: 3, telemetry: { ...telemetry, fps: Number.NaN } }],
    ['end with fractional steps', { v: 1, type: 'end', finalScore: 3, telemetry: { ...telemetry, steps: 1.5 } }],
    ['end with inputs missing', { v: 1, type: 'end', finalScore: 3, telemetry: { durationMs: 1, steps: 1, items: 1, fps: 30 } }],
    ['end with durationMs as text', { v: 1, type: 'end', finalScore: 3, telemetry: { ...telemetry, durationMs: '1' } }],
  ];
  it.each(ignored)('ignores %s', (_name, data) => {
    expect(readFrameMessage({ source: frame, data }, frame)).toBeNull();
  });

  it.each([
    ['another window', other, frame],
    ['no source', null, frame],
    ['no frame window yet', frame, null],
    ['no frame window and no source', null, null],
    ['undefined source without a frame', undefined, undefined],
  ])('ignores a valid score from %s', (_name, source, frameWindow) => {
    expect(readFrameMessage({ source, data: { v: 1, type: 'score', score: 5 } }, frameWindow)).toBeNull();
  });
});

describe('messages to the frame', () => {
  it.each([
    ['config', configMessage('Spielfeld Task Snake', true), { v: 1, type: 'config', label: 'Spielfeld Task Snake', reducedMotion: true }],
    ['config without reduced motion', configMessage('Board', false), { v: 1, type: 'config', label: 'Board', reducedMotion: false }],
    ['config with a long label', configMessage('a'.repeat(250), false), { v: 1, type: 'config', label: 'a'.repeat(200), reducedMotion: false }],
    ['config cut between characters', configMessage('🐍'.repeat(201), false), { v: 1, type: 'config', label: '🐍'.repeat(200), reducedMotion: false }],
    ['start 0', startMessage(0), { v: 1, type: 'start', seed: 0 }],
    ['start at the top', startMessage(2147483647), { v: 1, type: 'start', seed: 2147483647 }],
    ['start past the top', startMessage(2147483648), null],
    ['start negative', startMessage(-1), null],
    ['start fractional', startMessage(3.5), null],
    ['pause', pauseMessage(), { v: 1, type: 'pause' }],
    ['resume', resumeMessage(), { v: 1, type: 'resume' }],
    ['input up down', inputMessage('up', true), { v: 1, type: 'input', key: 'up', pressed: true }],
    ['input action up', inputMessage('action', false), { v: 1, type: 'input', key: 'action', pressed: false }],
    ['input with an unknown key', inputMessage('jump' as InputKey, true), null],
  ])('%s', (_name, message, expected) => {
    expect(message).toEqual(expected);
  });

  it('carries only protocol members, all of them structured-clonable plain values', () => {
    const all = [configMessage('x', true), startMessage(9), pauseMessage(), resumeMessage(), inputMessage('left', true)];
    const allowed: Record<string, string[]> = {
      config: ['v', 'type', 'label', 'reducedMotion'],
      start: ['v', 'type', 'seed'],
      pause: ['v', 'type'],
      resume: ['v', 'type'],
      input: ['v', 'type', 'key', 'pressed'],
    };
    for (const m of all) {
      expect(m).not.toBeNull();
      expect(Object.keys(m!).sort()).toEqual(allowed[m!.type]!.sort());
      expect(JSON.parse(JSON.stringify(m))).toEqual(m);
    }
  });
});
