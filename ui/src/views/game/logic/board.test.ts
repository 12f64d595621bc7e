import { describe, expect, it } from 'vitest';
import { TextCatalogue, type Language } from '../../../texts/catalogue';
import { boardLabel, eyebrow, gameIntro, gameName, nextGame, type TextLookup } from './board';
import type { TextRef } from './unlock';

function texts(language: Language): { lookup: TextLookup; render: (r: TextRef) => string } {
  const c = new TextCatalogue(language);
  return { lookup: (k) => (c.has(k, language) ? c.t(k) : null), render: (r) => c.t(r.key, r.values) };
}
const de = texts('de');

describe('board texts', () => {
  it.each([
    ['a Monday in mid-December', '2026-12-07', 'Spiel der Woche · KW 50'],
    ['the first week of a year starting on Thursday', '2026-01-01', 'Spiel der Woche · KW 1'],
    ['a week belonging to the next year', '2024-12-30', 'Spiel der Woche · KW 1'],
    ['week 53', '2026-12-28', 'Spiel der Woche · KW 53'],
  ])('eyebrow for %s', (_name, weekStart, text) => {
    expect(de.render(eyebrow(weekStart))).toBe(text);
  });

  it.each([
    ['task-snake', 'Task Snake', 'Spielfeld Task Snake', true],
    ['inbox-breakout', 'Inbox Breakout', 'Spielfeld Inbox Breakout', true],
    ['space-tasks', 'space-tasks', 'Spielfeld space-tasks', false],
  ])('name of %s', (key, name, label, hasIntro) => {
    expect(gameName(key, de.lookup)).toBe(name);
    expect(de.render(boardLabel(key, de.lookup))).toBe(label);
    expect(gameIntro(key, de.lookup) !== null).toBe(hasIntro);
  });

  it.each([
    ['a known next game', 'inbox-breakout', 'Ab Montag: Inbox Breakout'],
    ['an unknown next game', 'space-tasks', 'Ab Montag: space-tasks'],
    ['no next game', null, null],
    ['an empty next game', '', null],
  ])('%s', (_name, next_game_key, text) => {
    const r = nextGame({ next_game_key }, de.lookup);
    expect(r === null ? null : de.render(r)).toBe(text);
  });
});
