/** The layer over the board when no round runs: locked (with the progress
 *  towards the unlock), paused, the round's result, or ready to start. */
import { Lock } from 'lucide-react';
import { Button } from '../../kit/Button';
import { Input } from '../../kit/Input';
import { useTexts } from '../../texts/TextProvider';
import type { Overlay } from './logic/phase';
import { lockedOverlay, type TextRef, type UnlockFigures } from './logic/unlock';

export interface GameOverlayProps {
  readonly overlay: Overlay;
  readonly figures: UnlockFigures;
  readonly onStart: () => void;
  readonly onResume: () => void;
  readonly onChallenge: () => void;
  readonly challengeBusy: boolean;
  /** The challenge's outcome: the copied note or an error text. */
  readonly challengeNote: { readonly tone: 'success' | 'danger'; readonly key: string } | null;
}

export function GameOverlay({ overlay, figures, onStart, onResume, onChallenge, challengeBusy, challengeNote }: GameOverlayProps) {
  const { t } = useTexts();
  const text = (r: TextRef) => t(r.key, r.values);
  switch (overlay.kind) {
    case 'none':
      return null;
    case 'locked': {
      const locked = lockedOverlay(figures);
      return (
        <div className="tk-game-overlay" data-testid="game-overlay" data-kind="locked">
          <Lock size={28} aria-hidden className="tk-game-overlay-icon" />
          <h3>{text(locked.title)}</h3>
          <p>{text(locked.text)}</p>
          <progress max={locked.needed} value={locked.done} aria-label={text(locked.progress)} />
          <p className="tk-game-overlay-small">{text(locked.progress)}</p>
        </div>
      );
    }
    case 'paused':
      return (
        <div className="tk-game-overlay" data-testid="game-overlay" data-kind="paused">
          <h3>{text(overlay.title)}</h3>
          <Button onClick={onResume}>{text(overlay.resume)}</Button>
        </div>
      );
    case 'over':
      return (
        <div className="tk-game-overlay" data-testid="game-overlay" data-kind="over">
          <h3>{text(overlay.title)}</h3>
          {overlay.notes.map((n) => (
            <p key={n.key} data-note={n.key.slice('game.over.'.length)}>{text(n)}</p>
          ))}
          <div className="tk-game-overlay-actions">
            <Button onClick={onStart} disabled={overlay.again.disabled}>{text(overlay.again.label)}</Button>
            {overlay.challenge && (
              <Button variant="secondary" onClick={onChallenge} disabled={overlay.challenge.disabled || challengeBusy}>
                {text(overlay.challenge.label)}
              </Button>
            )}
          </div>
          {overlay.challengeLink !== null && (
            <Input
              className="tk-game-link"
              readOnly
              value={overlay.challengeLink}
              aria-label={t('game.over.challengeLink')}
              onFocus={(e) => e.currentTarget.select()}
            />
          )}
          {challengeNote && (
            <p className="tk-game-note" data-tone={challengeNote.tone} role={challengeNote.tone === 'danger' ? 'alert' : 'status'}>
              {t(challengeNote.key)}
            </p>
          )}
        </div>
      );
    case 'ready':
      return (
        <div className="tk-game-overlay" data-testid="game-overlay" data-kind="ready">
          <h3>{text(overlay.title)}</h3>
          <Button onClick={onStart} disabled={overlay.start.disabled}>{text(overlay.start.label)}</Button>
        </div>
      );
  }
}
