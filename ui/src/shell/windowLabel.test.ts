import { describe, expect, it } from 'vitest';
import { windowLabel } from './windowLabel';

describe('windowLabel', () => {
  it.each([
    [{ windowLabel: 'dock' }, '', 'dock'],
    [{ windowLabel: 'panel' }, '?window=dock', 'panel'],
    [undefined, '?window=dock', 'dock'],
    [undefined, '?window=panel', 'panel'],
    [undefined, '?window=other', 'panel'],
    [undefined, '', 'panel'],
  ])('host %j, query %j -> %s', (host, search, expected) => {
    expect(windowLabel(host, search)).toBe(expected);
  });
});
