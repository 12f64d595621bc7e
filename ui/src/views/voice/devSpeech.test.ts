// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { createBrowserBridge } from '../../shell/hostBridge';
import { withDevSpeech } from './devSpeech';

function setup() {
  const target = new EventTarget() as Window;
  const bridge = withDevSpeech(createBrowserBridge({ defer: (fn) => fn() }), target);
  const events: [string, unknown][] = [];
  for (const name of ['speech:partial', 'speech:end']) void bridge.listen(name, (p) => events.push([name, p]));
  const say = (detail: Record<string, unknown>) => target.dispatchEvent(new CustomEvent('tovira:speech', { detail }));
  return { bridge, events, say };
}

describe('scripted speech for development pages', () => {
  it('reports speech, answers a start at once, and ends a stopped session with the last transcript', async () => {
    const { bridge, events, say } = setup();
    expect(await bridge.speechSupported()).toBe(true);
    await bridge.speechStart(4, 'de');
    say({ partial: 'morgen' });
    await bridge.speechStop(4);
    say({ partial: 'spät' });
    expect(events).toEqual([
      ['speech:partial', { session: 4, text: 'morgen' }],
      ['speech:end', { session: 4, text: 'morgen', error: null }],
    ]);
  });

  it('holds a start until told, fails it with a code, and forgets a cancelled session', async () => {
    const { bridge, events, say } = setup();
    say({ hold: true });
    let answered = false;
    const start = bridge.speechStart(1, 'de').then(() => (answered = true));
    await Promise.resolve();
    expect(answered).toBe(false);
    say({ started: true });
    await start;
    await bridge.speechCancel(1);
    say({ end: 'x' });
    say({ hold: true });
    const failed = bridge.speechStart(2, 'de').catch((e: unknown) => e);
    say({ fail: 'privacy' });
    expect(await failed).toBe('privacy');
    await bridge.speechStart(3, 'en');
    await bridge.speechStop(3);
    expect(events).toEqual([['speech:end', { session: 3, text: '', error: 'no_speech' }]]);
  });
});
