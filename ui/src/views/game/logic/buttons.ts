/** The on-screen direction buttons: pressed on pointer down, released on
 *  pointer up or leave; a keyboard activation presses a button for 150 ms.
 *  Each button sends "down" once and "up" once per press. */
import { BUTTON_TAP_MS, type Direction } from './input';

export interface TapTimers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const systemTapTimers: TapTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class DirectionButtons {
  private readonly pressed = new Set<Direction>();
  private readonly taps = new Map<Direction, unknown>();

  constructor(
    private readonly send: (direction: Direction, pressed: boolean) => void,
    private readonly timers: TapTimers = systemTapTimers,
  ) {}

  pointerDown(d: Direction): void {
    this.cancelTap(d);
    this.press(d);
  }

  /** Pointer up or leave. */
  pointerUp(d: Direction): void {
    this.cancelTap(d);
    this.release(d);
  }

  /** Enter or space on a focused button. A second activation within the
   *  press keeps it down for another 150 ms. */
  keyActivate(d: Direction): void {
    this.cancelTap(d);
    this.press(d);
    this.taps.set(
      d,
      this.timers.set(() => {
        this.taps.delete(d);
        this.release(d);
      }, BUTTON_TAP_MS),
    );
  }

  /** Releases every pressed button (the round ended or the view is left). */
  releaseAll(): void {
    for (const d of [...this.taps.keys()]) this.cancelTap(d);
    for (const d of [...this.pressed]) this.release(d);
  }

  private press(d: Direction): void {
    if (this.pressed.has(d)) return;
    this.pressed.add(d);
    this.send(d, true);
  }

  private release(d: Direction): void {
    if (!this.pressed.delete(d)) return;
    this.send(d, false);
  }

  private cancelTap(d: Direction): void {
    const h = this.taps.get(d);
    if (h === undefined) return;
    this.timers.clear(h);
    this.taps.delete(d);
  }
}
