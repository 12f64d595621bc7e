/** The message protocol between the game view and the week's game page in its
 *  sandboxed frame, version 1.
 *
 *  Every message carries `v` = 1 and `type`. Messages from the frame are
 *  accepted only from the frame's own window and only when every member has
 *  the type and range the protocol gives it; anything else is ignored. The
 *  view posts only the messages below, built from plain values: never a token,
 *  a session id or user data. */

export const PROTOCOL_VERSION = 1;
/** Posted with the target origin "*": the sandboxed frame has an opaque origin. */
export const TARGET_ORIGIN = '*';
export const FRAME_SANDBOX = 'allow-scripts';
export const FRAME_REFERRER_POLICY = 'no-referrer';

export const LABEL_MAX = 200;
export const GAME_NAME_MAX = 40;
export const SEED_MAX = 2147483647;
export const FPS_MAX = 1000;

export const INPUT_KEYS = ['up', 'down', 'left', 'right', 'action'] as const;
export type InputKey = (typeof INPUT_KEYS)[number];

export interface Telemetry {
  readonly durationMs: number;
  readonly steps: number;
  readonly items: number;
  readonly inputs: number;
  readonly fps: number;
}

/** All-zero telemetry, sent with the score of a round left unfinished. */
export const ZERO_TELEMETRY: Telemetry = { durationMs: 0, steps: 0, items: 0, inputs: 0, fps: 0 };

export type GameMessage =
  | { readonly v: 1; readonly type: 'ready'; readonly game: string }
  | { readonly v: 1; readonly type: 'score'; readonly score: number }
  | { readonly v: 1; readonly type: 'time'; readonly secondsLeft: number }
  | { readonly v: 1; readonly type: 'end'; readonly finalScore: number; readonly telemetry: Telemetry };

export type ViewMessage =
  | { readonly v: 1; readonly type: 'config'; readonly label: string; readonly reducedMotion: boolean }
  | { readonly v: 1; readonly type: 'start'; readonly seed: number }
  | { readonly v: 1; readonly type: 'pause' }
  | { readonly v: 1; readonly type: 'resume' }
  | { readonly v: 1; readonly type: 'input'; readonly key: InputKey; readonly pressed: boolean };

/** The parts of a `MessageEvent` the check needs. */
export interface FrameEventLike {
  readonly source: unknown;
  readonly data: unknown;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A whole, not negative number that stays exact (counts and scores). */
export function isCount(v: unknown): v is number {
  return typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
}

/** Text length in characters (code points), so a pair of surrogates counts once. */
function charCount(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

function readTelemetry(v: unknown): Telemetry | null {
  if (!isPlainObject(v)) return null;
  const { durationMs, steps, items, inputs, fps } = v;
  if (!isCount(durationMs) || !isCount(steps) || !isCount(items) || !isCount(inputs)) return null;
  if (typeof fps !== 'number' || !Number.isFinite(fps) || fps < 0 || fps > FPS_MAX) return null;
  return { durationMs, steps, items, inputs, fps };
}

/** The message a frame event carries, or null when it is to be ignored: it
 *  came from another window (or there is no frame window), has another `v`,
 *  an unknown `type`, or a member of the wrong type or range. Members the
 *  protocol does not name are not passed on. */
export function readFrameMessage(event: FrameEventLike, frameWindow: unknown): GameMessage | null {
  if (frameWindow === null || frameWindow === undefined || event.source !== frameWindow) return null;
  const d = event.data;
  if (!isPlainObject(d) || d.v !== PROTOCOL_VERSION) return null;
  switch (d.type) {
    case 'ready':
      return typeof d.game === 'string' && charCount(d.game) <= GAME_NAME_MAX ? { v: 1, type: 'ready', game: d.game } : null;
    case 'score':
      return isCount(d.score) ? { v: 1, type: 'score', score: d.score } : null;
    case 'time':
      return isCount(d.secondsLeft) ? { v: 1, type: 'time', secondsLeft: d.secondsLeft } : null;
    case 'end': {
      if (!isCount(d.finalScore)) return null;
      const telemetry = readTelemetry(d.telemetry);
      return telemetry ? { v: 1, type: 'end', finalScore: d.finalScore, telemetry } : null;
    }
    default:
      return null;
  }
}

/** "config": the board's accessible name (cut to 200 characters) and whether
 *  the system asks for reduced motion. */
export function configMessage(label: string, reducedMotion: boolean): ViewMessage {
  const chars = Array.from(label);
  return { v: 1, type: 'config', label: chars.length > LABEL_MAX ? chars.slice(0, LABEL_MAX).join('') : label, reducedMotion: reducedMotion === true };
}

/** Whether a seed can be sent in "start". */
export function isSeed(v: unknown): v is number {
  return isCount(v) && v <= SEED_MAX;
}

/** "start" with the session's seed; null for a seed outside 0..2147483647,
 *  which is never posted. */
export function startMessage(seed: number): ViewMessage | null {
  return isSeed(seed) ? { v: 1, type: 'start', seed } : null;
}

export function pauseMessage(): ViewMessage {
  return { v: 1, type: 'pause' };
}

export function resumeMessage(): ViewMessage {
  return { v: 1, type: 'resume' };
}

/** "input" for a direction or the action key going down or up. */
export function inputMessage(key: InputKey, pressed: boolean): ViewMessage | null {
  return (INPUT_KEYS as readonly string[]).includes(key) ? { v: 1, type: 'input', key, pressed: pressed === true } : null;
}
