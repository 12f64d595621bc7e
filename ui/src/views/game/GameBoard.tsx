/** The 360 px board: the week's game page in a sealed frame (scripts only,
 *  no referrer), the seconds left, and the overlay above it. Messages from
 *  the frame are accepted only from its own window and only when they match
 *  the protocol; a new frame element is announced so its "ready" counts. */
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { useTexts } from '../../texts/TextProvider';
import type { RoundEvent } from './logic/phase';
import { FRAME_REFERRER_POLICY, FRAME_SANDBOX, readFrameMessage } from './logic/protocol';
import type { GameRef } from './logic/reference';

export interface GameBoardProps {
  readonly frame: RefObject<HTMLIFrameElement | null>;
  readonly address: string;
  readonly gameRef: GameRef;
  /** The board's accessible name, also sent in "config". */
  readonly label: string;
  readonly reducedMotion: () => boolean;
  readonly focusable: boolean;
  readonly secondsLeft: number | null;
  readonly send: (event: RoundEvent) => boolean;
  readonly children?: ReactNode;
}

export function GameBoard({ frame, address, gameRef, label, reducedMotion, focusable, secondsLeft, send, children }: GameBoardProps) {
  const { t } = useTexts();
  const latest = useRef({ label, reducedMotion, send });
  latest.current = { label, reducedMotion, send };

  useEffect(() => {
    send({ type: 'frameCreated', ref: gameRef });
    // The frame element is keyed by its address: one announcement per element.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [address]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = readFrameMessage(event, frame.current?.contentWindow ?? null);
      if (!message) return;
      const { label: l, reducedMotion: rm, send: s } = latest.current;
      s({ type: 'frameMessage', message, label: l, reducedMotion: rm() });
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [frame]);

  return (
    <div className="tk-game-board" data-testid="game-board">
      <iframe
        key={address}
        ref={frame}
        className="tk-game-frame"
        src={address}
        title={label}
        sandbox={FRAME_SANDBOX}
        referrerPolicy={FRAME_REFERRER_POLICY}
        tabIndex={focusable ? 0 : -1}
        width={360}
        height={360}
      />
      {secondsLeft !== null && (
        <span className="tk-game-time" data-testid="game-time">{t('game.stats.secondsLeft', { count: secondsLeft })}</span>
      )}
      {children}
    </div>
  );
}
