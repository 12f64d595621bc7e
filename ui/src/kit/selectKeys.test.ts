import { describe, expect, it } from 'vitest';
import { closedState, selectKey, type SelectKeyState } from './selectKeys';

const fruits = [
  { label: 'Apfel' }, { label: 'Banane', disabled: true }, { label: 'Birne' }, { label: 'Brombeere' },
  { label: 'Clementine' }, { label: 'Dattel', disabled: true },
];
const many = Array.from({ length: 30 }, (_, i) => ({ label: `Option ${i}`, disabled: i === 10 || i === 29 }));
const open = (active: number): SelectKeyState => ({ ...closedState, open: true, active });

describe('SelectBox keys while closed', () => {
  it.each([
    ['Enter', 2, 2], [' ', 2, 2], ['ArrowDown', 3, 3], ['ArrowUp', 4, 4],
    ['ArrowDown', -1, 0], ['Enter', 1, 0], // nothing chosen or chosen disabled: first enabled
    ['Home', 4, 0], ['End', 0, 4],
    ['c', 0, 4], ['B', -1, 2], // printable opens at the first match
  ])('%j with chosen %i opens at %i', (key, chosen, active) => {
    const r = selectKey(closedState, key, fruits, chosen, 1000);
    expect(r.state.open).toBe(true);
    expect(r.state.active).toBe(active);
    expect(r.choose).toBeUndefined();
  });

  it('other keys are left alone', () => {
    expect(selectKey(closedState, 'Tab', fruits, 0, 0)).toMatchObject({ handled: false, state: { open: false } });
    expect(selectKey(closedState, 'Escape', fruits, 0, 0)).toMatchObject({ handled: false });
  });
});

describe('SelectBox keys while open', () => {
  it.each([
    [fruits, 0, 'ArrowDown', 2], // skips the disabled "Banane"
    [fruits, 2, 'ArrowUp', 0],
    [fruits, 4, 'ArrowDown', 4], // no wrap; disabled last option unreachable
    [fruits, 0, 'ArrowUp', 0],
    [fruits, 3, 'Home', 0],
    [fruits, 0, 'End', 4],
    [many, 0, 'PageDown', 9], // 10 is disabled: lands before it
    [many, 5, 'PageDown', 15],
    [many, 25, 'PageDown', 28],
    [many, 25, 'PageUp', 15],
    [many, 15, 'PageUp', 5],
    [many, 3, 'PageUp', 0],
  ])('%#: from %i, %j moves to %i', (options, from, key, to) => {
    const r = selectKey(open(from), key, options, -1, 0);
    expect(r.handled).toBe(true);
    expect(r.state).toMatchObject({ open: true, active: to });
  });

  it.each([
    ['Enter', 3, 3], [' ', 2, 2], ['Enter', 1, undefined],
  ])('%j on %i chooses %j and closes', (key, active, chosen) => {
    const r = selectKey(open(active), key, fruits, 0, 0);
    expect(r.choose).toBe(chosen);
    expect(r.state.open).toBe(false);
  });

  it('Escape closes without choosing and is consumed; Tab closes and lets focus move', () => {
    expect(selectKey(open(3), 'Escape', fruits, 0, 0)).toEqual({ state: closedState, handled: true });
    expect(selectKey(open(3), 'Tab', fruits, 0, 0)).toEqual({ state: closedState, handled: false });
  });
});

describe('SelectBox type-ahead', () => {
  const type = (keys: Array<[string, number]>, start: SelectKeyState = open(0)) => {
    let s = start;
    const seen: number[] = [];
    for (const [key, at] of keys) {
      s = selectKey(s, key, fruits, 0, at).state;
      seen.push(s.active);
    }
    return { s, seen };
  };

  it('a repeated letter cycles through the options starting with it (case-insensitive)', () => {
    expect(type([['b', 0], ['b', 100], ['B', 200], ['b', 300]]).seen).toEqual([2, 3, 2, 3]);
  });

  it('a longer prefix keeps matching from the current option', () => {
    expect(type([['b', 0], ['r', 100]]).seen).toEqual([2, 3]);
    expect(type([['b', 0], ['i', 100]]).seen).toEqual([2, 2]);
  });

  it('keys more than 500 ms apart start a new search', () => {
    expect(type([['b', 0], ['r', 600]]).seen).toEqual([2, 2]);
  });

  it('space joins pending type-ahead text instead of choosing', () => {
    const items = [{ label: 'Neu York' }, { label: 'New York' }, { label: 'New Delhi' }];
    let s = open(0);
    s = selectKey(s, 'n', items, 0, 0).state;
    s = selectKey(s, 'e', items, 0, 10).state;
    s = selectKey(s, 'w', items, 0, 20).state;
    const r = selectKey(s, ' ', items, 0, 30);
    expect(r.choose).toBeUndefined();
    s = selectKey(r.state, 'd', items, 0, 40).state;
    expect(s.active).toBe(2);
    const later = selectKey(s, ' ', items, 0, 1000);
    expect(later.choose).toBe(2);
  });

  it('no match leaves the active option', () => {
    expect(type([['z', 0]], open(3)).seen).toEqual([3]);
  });
});
