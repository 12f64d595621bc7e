import { describe, expect, it, vi } from 'vitest';
import { PITCHES, PitchRotation, PopPlayer, popEnvelope, type AudioLike } from './popSound';

describe('pop envelope', () => {
  it('sweeps 420p→880p Hz in 45 ms, peaks 0.11 at 4 ms, ends at 120 ms; click 18 ms at 2400p Hz, Q 1.2, gain 0.035', () => {
    expect(popEnvelope(1.122)).toEqual({
      tone: { type: 'sine', startHz: 420 * 1.122, endHz: 880 * 1.122, sweepEnd: 0.045, gainStart: 0.0001, gainPeak: 0.11, peakAt: 0.004, end: 0.12 },
      click: { duration: 0.018, filterHz: 2400 * 1.122, q: 1.2, gain: 0.035 },
    });
  });
});

describe('pitch rotation', () => {
  it('never repeats an entry twice in a row, whatever the random source says', () => {
    for (const value of [0, 0.5, 0.99999]) {
      const r = new PitchRotation(() => value);
      let last = r.next();
      for (let i = 0; i < 20; i++) {
        const p = r.next();
        expect(p).not.toBe(last);
        expect(PITCHES).toContain(p);
        last = p;
      }
    }
  });
  it('reaches every entry', () => {
    let x = 0;
    const r = new PitchRotation(() => (x = (x + 0.37) % 1));
    const seen = new Set(Array.from({ length: 60 }, () => r.next()));
    expect(seen.size).toBe(PITCHES.length);
  });
});

function fakeAudio(state: AudioContextState = 'running') {
  const param = () => ({ setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() });
  const node = () => ({ connect: vi.fn((n: unknown) => n), start: vi.fn(), stop: vi.fn() });
  const ctx = {
    currentTime: 0,
    state,
    sampleRate: 1000,
    destination: {},
    resume: vi.fn(async () => undefined),
    createOscillator: vi.fn(() => ({ ...node(), type: '', frequency: param() })),
    createGain: vi.fn(() => ({ ...node(), gain: param() })),
    createBuffer: vi.fn((_c: number, n: number) => ({ getChannelData: () => new Float32Array(n) })),
    createBufferSource: vi.fn(() => ({ ...node(), buffer: null })),
    createBiquadFilter: vi.fn(() => ({ ...node(), type: '', frequency: param(), Q: param() })),
  };
  return ctx as unknown as AudioLike & typeof ctx;
}

describe('pop player', () => {
  it('stays silent for the rest of the run when no audio output can be created', () => {
    const create = vi.fn(() => {
      throw new Error('no audio');
    });
    const player = new PopPlayer(create);
    expect(player.play()).toBeNull();
    expect(player.play()).toBeNull();
    expect(create).toHaveBeenCalledTimes(1);
    expect(player.disabled).toBe(true);
  });
  it('resumes a suspended output before playing and reuses it', () => {
    const audio = fakeAudio('suspended');
    const create = vi.fn(() => audio);
    const player = new PopPlayer(create, () => 0);
    expect(player.play()).toBe(1);
    expect(player.play()).toBe(1.122);
    expect(audio.resume).toHaveBeenCalled();
    expect(create).toHaveBeenCalledTimes(1);
    expect(audio.createOscillator).toHaveBeenCalledTimes(2);
  });
});
