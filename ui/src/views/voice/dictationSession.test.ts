import { describe, expect, it, vi } from 'vitest';
import { DictationSession } from './dictationSession';
import { FakeSpeechHost } from './testing';

const flush = () => new Promise<void>((r) => setTimeout(r, 0));

function setup(language = 'de') {
  const host = new FakeSpeechHost();
  const insert = vi.fn<(text: string) => void>();
  const session = new DictationSession({ host, language: () => language, insert });
  return { host, insert, session, phase: () => session.getState().phase };
}

/** Starts a session and lets the host answer that it listens. */
async function listening(s: ReturnType<typeof setup>) {
  s.session.toggle();
  await flush();
  s.host.lastStart().resolve();
  await flush();
  return s.host.lastStart().session;
}

describe('dictation sessions', () => {
  it('two phrases then stop: partials replace each other, the end inserts the whole text and frees the subscriptions', async () => {
    const s = setup('en');
    s.session.toggle();
    expect(s.phase().name).toBe('starting');
    await flush();
    const { session, language } = s.host.lastStart();
    expect(language).toBe('en');
    s.host.lastStart().resolve();
    await flush();
    expect(s.phase()).toEqual({ name: 'listening', session, partial: '' });
    s.host.emit('speech:partial', { session, text: 'a' });
    s.host.emit('speech:partial', { session, text: 'a b' });
    expect(s.phase()).toEqual({ name: 'listening', session, partial: 'a b' });
    s.session.toggle();
    expect(s.phase()).toEqual({ name: 'stopping', session, partial: 'a b' });
    s.host.emit('speech:end', { session, text: 'a b', error: null });
    expect(s.insert).toHaveBeenCalledWith('a b');
    expect(s.session.getState()).toEqual({ phase: { name: 'idle' }, inserted: true });
    expect(s.host.commands()).toEqual(['speech_start', 'speech_stop']);
    expect(s.host.subscribers('speech:partial') + s.host.subscribers('speech:end')).toBe(0);
  });

  it('numbers sessions from one counter for the page, never reusing one, also across controls', async () => {
    const a = setup();
    const b = setup();
    const first = await listening(a);
    a.session.cancel();
    const second = await listening(b);
    const third = await listening(a);
    expect([second - first, third - second]).toEqual([1, 1]);
  });

  it('ignores late events of an old session', async () => {
    const s = setup();
    const old = await listening(s);
    s.host.emit('speech:end', { session: old, text: 'alt', error: null });
    const now = await listening(s);
    s.host.emit('speech:partial', { session: old, text: 'spät' });
    s.host.emit('speech:end', { session: old, text: 'spät', error: 'network' });
    expect(s.phase()).toEqual({ name: 'listening', session: now, partial: '' });
    expect(s.insert).toHaveBeenCalledTimes(1);
    s.host.emit('speech:end', { session: now, text: 'neu', error: null });
    expect(s.insert).toHaveBeenLastCalledWith('neu');
  });

  it('a cancel while starting is final: the late answer of speech_start and its events change nothing', async () => {
    const s = setup();
    s.session.toggle();
    await flush();
    s.session.toggle(); // still starting: cancels
    expect(s.phase().name).toBe('idle');
    s.host.lastStart().resolve();
    await flush();
    s.host.emit('speech:end', { session: s.host.lastStart().session, text: 'x', error: null });
    expect(s.phase().name).toBe('idle');
    expect(s.insert).not.toHaveBeenCalled();
    expect(s.host.commands()).toEqual(['speech_start', 'speech_cancel']);
  });

  it('pressing twice before the subscriptions are in place sends nothing but speech_cancel', async () => {
    const s = setup();
    s.session.toggle();
    s.session.toggle();
    await flush();
    expect(s.host.commands()).toEqual(['speech_cancel']);
    expect(s.host.subscribers('speech:end')).toBe(0);
  });

  it.each([
    ['privacy', 'privacy'],
    ['no_microphone', 'no_microphone'],
    ['Mikrofon kaputt', 'unknown'],
    [new Error('boom'), 'unknown'],
  ])('a failed start (%j) ends the session with %s', async (failure, code) => {
    const s = setup();
    s.session.toggle();
    await flush();
    s.host.lastStart().reject(failure);
    await flush();
    expect(s.phase()).toEqual({ name: 'error', code });
    expect(s.host.subscribers('speech:end')).toBe(0);
    // From the error a new session may start.
    s.session.toggle();
    expect(s.phase().name).toBe('starting');
  });

  it('a failed subscription ends the session as unknown', async () => {
    const s = setup();
    s.host.listenError = 'not allowed';
    s.session.toggle();
    await flush();
    expect(s.phase()).toEqual({ name: 'error', code: 'unknown' });
    expect(s.host.commands()).toEqual([]);
  });

  it.each([
    [{ text: 'egal', error: 'no_speech' }, { name: 'error', code: 'no_speech' }, false],
    [{ text: '', error: 'whatever' }, { name: 'error', code: 'unknown' }, false],
    [{ text: '  \n ', error: null }, { name: 'idle' }, false],
    [{ text: 'Steuer' }, { name: 'idle' }, true],
  ])('an end %j gives %j (inserted: %s)', async (end, phase, inserted) => {
    const s = setup();
    const session = await listening(s);
    s.host.emit('speech:end', { session, ...end });
    expect(s.session.getState()).toEqual({ phase, inserted });
    expect(s.insert).toHaveBeenCalledTimes(inserted ? 1 : 0);
  });

  it('dispose cancels a current session at the host, and nothing when idle', async () => {
    const s = setup();
    const session = await listening(s);
    s.session.dispose();
    expect(s.host.calls.at(-1)).toEqual(['speech_cancel', session]);
    const idle = setup();
    idle.session.dispose();
    expect(idle.host.calls).toEqual([]);
  });

  it('a refusing host component keeps the control idle', async () => {
    const s = setup();
    s.session.toggle(() => false);
    await flush();
    expect(s.phase().name).toBe('idle');
    expect(s.host.calls).toEqual([]);
  });

  it('the inserted mark is cleared by the next start', async () => {
    const s = setup();
    const session = await listening(s);
    s.host.emit('speech:end', { session, text: 'eins', error: null });
    expect(s.session.getState().inserted).toBe(true);
    s.session.toggle();
    expect(s.session.getState().inserted).toBe(false);
  });
});
