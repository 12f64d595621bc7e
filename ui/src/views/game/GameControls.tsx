/** The on-screen direction buttons below the board (only left and right for
 *  "Inbox Breakout"): pressed on pointer down, released on pointer up or
 *  leave; Enter or Space presses a button for 150 ms. */
import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { IconButton } from '../../kit/IconButton';
import type { Timers } from '../../shell/timers';
import { useTexts } from '../../texts/TextProvider';
import { DirectionButtons } from './logic/buttons';
import { controlsFor, type Direction } from './logic/input';

const ICONS = { up: ArrowUp, down: ArrowDown, left: ArrowLeft, right: ArrowRight } as const;

export interface GameControlsProps {
  readonly gameKey: string;
  readonly running: boolean;
  readonly press: (direction: Direction, pressed: boolean) => void;
  readonly timers: Pick<Timers, 'setTimeout' | 'clearTimeout'>;
}

export function GameControls({ gameKey, running, press, timers }: GameControlsProps) {
  const { t } = useTexts();
  const sendRef = useRef(press);
  sendRef.current = press;
  const buttons = useMemo(
    () => new DirectionButtons((d, pressed) => sendRef.current(d, pressed), { set: (fn, ms) => timers.setTimeout(fn, ms), clear: (h) => timers.clearTimeout(h) }),
    [timers],
  );
  // A button held when the round stops (or the view goes) is let go.
  useEffect(() => {
    if (!running) buttons.releaseAll();
    return () => buttons.releaseAll();
  }, [running, buttons]);

  return (
    <div className="tk-game-controls" data-testid="game-controls">
      {controlsFor(gameKey).map((d) => (
        <IconButton
          key={d}
          className="tk-game-control"
          data-direction={d}
          label={t(`game.controls.${d}`)}
          icon={ICONS[d]}
          size="lg"
          disabled={!running}
          onPointerDown={() => buttons.pointerDown(d)}
          onPointerUp={() => buttons.pointerUp(d)}
          onPointerLeave={() => buttons.pointerUp(d)}
          onPointerCancel={() => buttons.pointerUp(d)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' && e.key !== ' ') return;
            e.preventDefault();
            if (!e.repeat) buttons.keyActivate(d);
          }}
        />
      ))}
    </div>
  );
}
