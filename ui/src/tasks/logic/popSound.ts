/** The check-off "pop": its pitch rotation and its synthesis on a Web Audio
 *  context. The envelope is kept as data so it can be checked without audio. */

/** Pitch factors; one is drawn per pop, never the same entry twice in a row. */
export const PITCHES = [1, 1.122, 0.944, 1.189, 1.059, 0.891] as const;

/** The synthesis of one pop at pitch factor `p`, times in seconds. */
export function popEnvelope(p: number) {
  return {
    tone: {
      type: 'sine' as const,
      startHz: 420 * p,
      endHz: 880 * p,
      sweepEnd: 0.045,
      gainStart: 0.0001,
      gainPeak: 0.11,
      peakAt: 0.004,
      end: 0.12,
    },
    click: {
      duration: 0.018,
      filterHz: 2400 * p,
      q: 1.2,
      gain: 0.035,
    },
  };
}

/** Draws pitch indexes with `random` (0 ≤ x < 1), never repeating the
 *  previous index. */
export class PitchRotation {
  private last = -1;
  constructor(private readonly random: () => number = Math.random) {}

  /** The next pitch factor. */
  next(): number {
    const n = PITCHES.length;
    let i = Math.floor(this.random() * (this.last === -1 ? n : n - 1));
    if (this.last !== -1 && i >= this.last) i++;
    this.last = Math.min(i, n - 1);
    return PITCHES[this.last]!;
  }
}

/** The part of the Web Audio API a pop needs (an `AudioContext` satisfies it). */
export type AudioLike = Pick<
  AudioContext,
  'currentTime' | 'state' | 'resume' | 'destination' | 'sampleRate' | 'createOscillator' | 'createGain' | 'createBuffer' | 'createBufferSource' | 'createBiquadFilter'
>;

/** Plays pops. Audio output is created on the first pop; if that fails,
 *  sound stays off for the rest of the run. A suspended output is resumed
 *  before playing. */
export class PopPlayer {
  private audio: AudioLike | null = null;
  private broken = false;
  private readonly rotation: PitchRotation;

  constructor(
    private readonly createAudio: () => AudioLike = () => new AudioContext(),
    random: () => number = Math.random,
  ) {
    this.rotation = new PitchRotation(random);
  }

  /** Whether sound has been switched off because no output could be made. */
  get disabled(): boolean {
    return this.broken;
  }

  /** Plays one pop; returns the pitch factor used, or null when silent. */
  play(): number | null {
    if (this.broken) return null;
    try {
      if (!this.audio) this.audio = this.createAudio();
    } catch {
      this.broken = true;
      return null;
    }
    const ctx = this.audio;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    const p = this.rotation.next();
    try {
      synthesise(ctx, popEnvelope(p));
    } catch {
      return null;
    }
    return p;
  }
}

function synthesise(ctx: AudioLike, env: ReturnType<typeof popEnvelope>): void {
  const t0 = ctx.currentTime;
  const { tone, click } = env;
  const osc = ctx.createOscillator();
  osc.type = tone.type;
  osc.frequency.setValueAtTime(tone.startHz, t0);
  osc.frequency.exponentialRampToValueAtTime(tone.endHz, t0 + tone.sweepEnd);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(tone.gainStart, t0);
  gain.gain.exponentialRampToValueAtTime(tone.gainPeak, t0 + tone.peakAt);
  gain.gain.exponentialRampToValueAtTime(tone.gainStart, t0 + tone.end);
  osc.connect(gain).connect(ctx.destination);
  osc.start(t0);
  osc.stop(t0 + tone.end);

  const frames = Math.max(1, Math.round(ctx.sampleRate * click.duration));
  const buffer = ctx.createBuffer(1, frames, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  // White noise whose amplitude falls linearly to zero.
  for (let i = 0; i < frames; i++) data[i] = (Math.random() * 2 - 1) * (1 - i / frames);
  const noise = ctx.createBufferSource();
  noise.buffer = buffer;
  const filter = ctx.createBiquadFilter();
  filter.type = 'bandpass';
  filter.frequency.setValueAtTime(click.filterHz, t0);
  filter.Q.setValueAtTime(click.q, t0);
  const clickGain = ctx.createGain();
  clickGain.gain.setValueAtTime(click.gain, t0);
  noise.connect(filter).connect(clickGain).connect(ctx.destination);
  noise.start(t0);
  noise.stop(t0 + click.duration);
}
