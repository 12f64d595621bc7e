import { describe, expect, it } from 'vitest';
import { cutText, scrubText } from './scrub';

describe('UI scrubber, one case per rule', () => {
  it.each([
    [1, 'Task „Einkaufen“ fehlt', 'Task [text] fehlt'],
    [2, 'Notiz “Arzt” weg', 'Notiz [text] weg'],
    [3, 'Liste «Privat» leer', 'Liste [text] leer'],
    [4, 'Titel "Lena \\"L\\" anrufen" fehlt', 'Titel [text] fehlt'],
    [5, 'run `rm -rf` now', 'run [text] now'],
    [6, 'an lena.maier+x@example.co.at', 'an [email]'],
    [7, 'Authorization: bearer abc.DEF_123~+/=', 'Authorization: Bearer [token]'],
    [8, 'token eyJhbGciOiJI.eyJzdWIi.c2ln rest', 'token [token] rest'],
    [9, 'key sk_live_abcd1234 end', 'key [token] end'],
    [10, '/cb?code=abc&state=&x=1#t=z y', '/cb?code=[x]&state=[x]&x=[x]#t=[x] y'],
    [11, '/invite/abc123 and /status/Ab-_12/x', '/invite/[token] and /status/[token]/x'],
    [12, 'id 123E4567-e89b-12d3-a456-426614174000.', 'id [id].'],
    [13, 'C:\\\\Users\\Anna Maria\\AppData', 'C:\\\\Users\\[user]\\AppData'],
    [14, 'at /home/anna/app and /Users/bob', 'at /home/[user]/app and /Users/[user]'],
    [15, 'x ' + 'a1'.repeat(16) + ' y', 'x [token] y'],
  ])('rule %i', (_rule, input, output) => {
    expect(scrubText(input)).toBe(output);
  });

  it.each([
    ['an unmatched quote mark stays', 'say „hello', 'say „hello'],
    ['an escaped quote never closes', '"a\\"', '"a\\"'],
    ['"Bearer" inside a word is not a header', 'xBearer abc', 'xBearer abc'],
    ['a 5-character invite segment stays', '/invite/abcde', '/invite/abcde'],
    ['a UUID becomes [id], not [token]', '(123e4567-e89b-12d3-a456-426614174000)', '([id])'],
    ['a vendor prefix with 7 characters stays', 'sk_live_ab', 'sk_live_ab'],
    ['31 characters stay', 'a'.repeat(31), 'a'.repeat(31)],
    ['/home/ in another case stays', '/HOME/anna', '/HOME/anna'],
  ])('%s', (_what, input, output) => {
    expect(scrubText(input)).toBe(output);
  });
});

describe('cut to 300 UTF-16 code units', () => {
  it.each([
    ['300 units stay', 'é'.repeat(300), 'é'.repeat(300)],
    ['301 units are cut', 'é'.repeat(301), 'é'.repeat(300) + '…'],
    ['a surrogate pair at the edge is not split', 'é'.repeat(299) + '😀' + 'y', 'é'.repeat(299) + '…'],
    ['a pair that fits stays', 'é'.repeat(298) + '😀' + 'y', 'é'.repeat(298) + '😀' + '…'],
  ])('%s', (_what, input, output) => {
    expect(cutText(input)).toBe(output);
    expect(scrubText(input)).toBe(output);
  });
});
