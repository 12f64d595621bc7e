import { describe, expect, it } from 'vitest';
import {
  dictationReducer,
  errorCodeOf,
  insertDictated,
  speechLanguage,
  type DictationEvent,
  type DictationPhase,
} from './dictationPhase';

// The phases of session 1 and the events that may reach them.
const PHASES: Record<string, DictationPhase> = {
  idle: { name: 'idle' },
  starting: { name: 'starting', session: 1 },
  listening: { name: 'listening', session: 1, partial: 'a' },
  stopping: { name: 'stopping', session: 1, partial: 'a' },
  error: { name: 'error', code: 'network' },
};
const EVENTS: Record<string, DictationEvent> = {
  'start 2': { type: 'start', session: 2 },
  'started 1': { type: 'started', session: 1 },
  'started 9': { type: 'started', session: 9 },
  'partial 1': { type: 'partial', session: 1, text: 'a b' },
  'partial 9': { type: 'partial', session: 9, text: 'x' },
  stop: { type: 'stop' },
  cancel: { type: 'cancel' },
  end: { type: 'end', error: null },
  'end privacy': { type: 'end', error: 'privacy' },
  dismiss: { type: 'dismiss' },
};

const same = 'unchanged';
const idle = { name: 'idle' };
// Rows: event; columns: idle, starting, listening, stopping, error.
const TABLE: Record<string, [unknown, unknown, unknown, unknown, unknown]> = {
  'start 2': [{ name: 'starting', session: 2 }, same, same, same, { name: 'starting', session: 2 }],
  'started 1': [same, { name: 'listening', session: 1, partial: '' }, same, same, same],
  'started 9': [same, same, same, same, same],
  'partial 1': [
    same,
    { name: 'listening', session: 1, partial: 'a b' },
    { name: 'listening', session: 1, partial: 'a b' },
    { name: 'stopping', session: 1, partial: 'a b' },
    same,
  ],
  'partial 9': [same, same, same, same, same],
  stop: [same, idle, { name: 'stopping', session: 1, partial: 'a' }, same, same],
  cancel: [same, idle, idle, idle, same],
  end: [idle, idle, idle, idle, idle],
  'end privacy': Array(5).fill({ name: 'error', code: 'privacy' }) as [unknown, unknown, unknown, unknown, unknown],
  dismiss: [same, same, same, same, idle],
};

describe('dictation phases', () => {
  const columns = Object.keys(PHASES);
  for (const [eventName, row] of Object.entries(TABLE)) {
    it(`${eventName}: ${columns.map((c, i) => `${c} → ${row[i] === same ? c : (row[i] as { name: string }).name}`).join(', ')}`, () => {
      columns.forEach((column, i) => {
        const from = PHASES[column]!;
        const to = dictationReducer(from, EVENTS[eventName]!);
        if (row[i] === same) expect(to, column).toBe(from);
        else expect(to, column).toEqual(row[i]);
      });
    });
  }
});

describe('inserting recognised text', () => {
  it.each([
    ['Anruf  ', 'morgen Steuer', 'Anruf morgen Steuer'],
    ['', '  morgen \n\t Steuer ', 'morgen Steuer'],
    ['   ', 'Steuer', 'Steuer'],
    ['Anruf', 'morgen', 'Anruf morgen'],
    ['Anruf', ' \n ', null],
    ['', '', null],
  ])('%j + %j → %j', (field, recognised, expected) => {
    expect(insertDictated(field, recognised)).toBe(expected);
  });
});

describe('codes and language', () => {
  it.each([
    ['privacy', 'privacy'],
    ['no_speech', 'no_speech'],
    ['unsupported', 'unsupported'],
    ['PRIVACY', 'unknown'],
    ['speech_start not found', 'unknown'],
    [new Error('privacy'), 'unknown'],
    [null, 'unknown'],
  ])('%j counts as %s', (value, code) => {
    expect(errorCodeOf(value)).toBe(code);
  });

  it.each([
    ['en', 'en'],
    ['en-GB', 'en'],
    ['de', 'de'],
    ['fr', 'de'],
    ['', 'de'],
  ])('UI language %j dictates in %s', (ui, language) => {
    expect(speechLanguage(ui)).toBe(language);
  });
});
