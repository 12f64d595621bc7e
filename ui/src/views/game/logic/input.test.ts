import { describe, expect, it } from 'vitest';
import { controlsFor, directionOfKey } from './input';

describe('directionOfKey', () => {
  it.each([
    ['ArrowUp', 'up'],
    ['ArrowDown', 'down'],
    ['ArrowLeft', 'left'],
    ['ArrowRight', 'right'],
    ['w', 'up'],
    ['W', 'up'],
    ['a', 'left'],
    ['A', 'left'],
    ['s', 'down'],
    ['S', 'down'],
    ['d', 'right'],
    ['D', 'right'],
    [' ', null],
    ['Enter', null],
    ['Escape', null],
    ['x', null],
    ['Delete', null],
    ['Arrowup', null],
    ['', null],
  ])('%j', (key, expected) => {
    expect(directionOfKey(key)).toBe(expected);
  });
});

describe('controlsFor', () => {
  it.each([
    ['inbox-breakout', ['left', 'right']],
    ['task-snake', ['up', 'left', 'down', 'right']],
    ['unknown-game', ['up', 'left', 'down', 'right']],
  ])('%s', (key, expected) => {
    expect(controlsFor(key)).toEqual(expected);
  });
});
