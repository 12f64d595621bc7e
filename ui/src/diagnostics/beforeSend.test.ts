import { describe, expect, it } from 'vitest';
import { beforeSend } from './beforeSend';

describe('UI before-send hook', () => {
  it('drops everything without consent', () => {
    expect(beforeSend({ message: 'x' }, false)).toBeNull();
  });

  it('keeps only what carries no personal data', () => {
    const frame = { filename: 'app:///home/anna/x.js', abs_path: '/home/anna/x.js', vars: { a: 1 }, pre_context: ['a'], context_line: 'b', post_context: ['c'], lineno: 3 };
    const out = beforeSend(
      {
        event_id: 'e1',
        user: { email: 'a@b.cd' },
        extra: { x: 1 },
        server_name: 'anna-pc',
        breadcrumbs: [{ message: 'Einkaufen' }],
        request: { url: 'app://localhost/index.html?code=abc#x', headers: { Authorization: 'Bearer x' } },
        message: { formatted: 'Task „Geheim“', params: ['Geheim'] },
        exception: { values: [{ type: 'Error', value: 'für lena@example.com', stacktrace: { frames: [frame] } }], extra: 1 },
        contexts: {
          browser: { name: 'WebKit', timezone: 'Europe/Vienna', locale: 'de-AT' },
          device: { name: 'anna', model_id: 'X', device_name: 'y', hostname: 'h', arch: 'x64' },
          trace: { id: 1 },
          os: 'text is no context',
        },
        tags: { window: 'panel', spaced: 'a b', count: 3, flag: true, obj: { a: 1 }, mail: 'lena@example.com', long: 'x.'.repeat(33) },
        transaction: '/status/abcdef123',
        platform: 'javascript',
      },
      true,
    );
    expect(out).toEqual({
      event_id: 'e1',
      breadcrumbs: [],
      request: { url: 'app://localhost/index.html' },
      message: 'Task [text]',
      exception: { values: [{ type: 'Error', value: 'für [email]', stacktrace: { frames: [{ filename: 'app:///home/[user]/x.js', abs_path: '/home/[user]/x.js', lineno: 3 }] } }] },
      contexts: { browser: { name: 'WebKit' }, device: { arch: 'x64' } },
      tags: { window: 'panel', count: 3, flag: true, mail: '[email]' },
      transaction: '/status/[token]',
      platform: 'javascript',
    });
  });

  it.each([
    ['a request without url is removed', { request: { method: 'GET' } }, {}],
    ['a structured message without formatted uses message', { message: { message: 'an a@b.cd' } }, { message: 'an [email]' }],
    ['a structured message without texts becomes empty', { message: { params: [] } }, { message: '' }],
    ['an exception without values is removed', { exception: { type: 'x' } }, {}],
    ['missing contexts and tags stay missing', {}, {}],
    ['an empty transaction is kept as it is', { transaction: '' }, { transaction: '' }],
  ])('%s', (_what, input, expected) => {
    expect(beforeSend(input, true)).toEqual({ breadcrumbs: [], ...expected });
  });
});
