/** The weekly game: the week's eyebrow, the game's name and introduction,
 *  the board with its overlay, the direction buttons, the round's stats and
 *  footer, and the team section. The round lives only while the view is
 *  shown; leaving during a round submits its score with zero telemetry. */
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../kit/Button';
import type { Task } from '../../core';
import type { Timers } from '../../shell/timers';
import { useTexts } from '../../texts/TextProvider';
import { GameBoard } from './GameBoard';
import { GameControls } from './GameControls';
import { GameOverlay } from './GameOverlay';
import type { GameOps } from './ops';
import type { GameReportStore } from './report';
import { TeamSection } from './TeamSection';
import { useGameState } from './useGameState';
import { useRound, type GameUsage } from './useRound';
import { GAME_TEXT_UNAVAILABLE, gameErrorText } from './logic/answers';
import { boardLabel, eyebrow, gameIntro, gameName, nextGame, type TextLookup } from './logic/board';
import { challengeLink } from './logic/links';
import { stage } from './logic/loading';
import { frameFocusable, overlay as overlayOf, shownBest, shownRef } from './logic/phase';
import { checkGameRef } from './logic/reference';
import { roundsFooter, unlockFigures, type TextRef } from './logic/unlock';
import '../../styles/game.css';

export interface GameViewProps {
  readonly ops: GameOps;
  readonly online: boolean;
  /** Whether the panel is shown; hiding it pauses a running round. */
  readonly visible: boolean;
  readonly tasks: readonly Task[];
  readonly userId: string;
  readonly timeZone: string;
  readonly siteUrl: string;
  readonly report: GameReportStore;
  readonly timers: Pick<Timers, 'setTimeout' | 'clearTimeout' | 'now'>;
  readonly record: (usage: GameUsage) => void;
  readonly copy: (text: string) => Promise<void>;
  readonly reducedMotion: () => boolean;
  /** The document whose visibility pauses a round; the page's by default. */
  readonly doc?: Document;
  /** Told whether a round is under way (running or paused), so the panel can
   *  keep the view when it is shown again. */
  readonly onRoundHeld?: (held: boolean) => void;
}

type Note = { readonly tone: 'success' | 'danger'; readonly key: string };

/** Keys typed into a field are the field's, not the game's. */
function typingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable === true;
}

export function GameView(props: GameViewProps) {
  const { ops, online, visible, tasks, userId, timeZone, siteUrl, report, timers, record, copy, reducedMotion } = props;
  const doc = props.doc ?? document;
  const { t, language, catalogue } = useTexts();
  const lookup: TextLookup = useCallback((key) => (catalogue.has(key, language) ? catalogue.t(key) : null), [catalogue, language]);
  const text = (r: TextRef) => t(r.key, r.values);

  const { loading, reload } = useGameState(ops, online, timers, report);
  const frame = useRef<HTMLIFrameElement | null>(null);
  const { round, send, press } = useRound({ ops, frame, reloadState: reload, record });
  const [challengeBusy, setChallengeBusy] = useState(false);
  const [challengeNote, setChallengeNote] = useState<Note | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const state = loading.state;
  const figures = unlockFigures({
    tasks,
    userId,
    timeZone,
    nowMs: timers.now(),
    backend: state ? { today: state.today, done_today: state.done_today } : null,
    scoredToday: state ? state.scored_today : 0,
  });
  const ref = shownRef(round, state?.week ?? null);
  const checked = ref ? checkGameRef(ref.game_key, ref.bundle_version) : null;
  const shown = stage(loading, online, siteUrl, ref);
  const running = round.phase === 'running';
  const held = running || round.phase === 'paused';
  const onRoundHeld = props.onRoundHeld;
  useEffect(() => {
    onRoundHeld?.(held);
  }, [held, onRoundHeld]);
  useEffect(() => () => onRoundHeld?.(false), [onRoundHeld]);

  // Pause when the panel or the page is hidden during a round.
  useEffect(() => {
    if (!visible) send({ type: 'hidden' });
  }, [visible, send]);
  useEffect(() => {
    const onVisibility = () => doc.visibilityState === 'hidden' && send({ type: 'hidden' });
    doc.addEventListener('visibilitychange', onVisibility);
    return () => doc.removeEventListener('visibilitychange', onVisibility);
  }, [doc, send]);

  // Arrow keys and W, A, S, D steer while a round runs.
  useEffect(() => {
    if (!running) return;
    const onKey = (e: KeyboardEvent) => {
      if (typingTarget(e.target)) return;
      if (send({ type: 'key', key: e.key, down: e.type === 'keydown', repeat: e.repeat })) e.preventDefault();
    };
    doc.addEventListener('keydown', onKey);
    doc.addEventListener('keyup', onKey);
    return () => {
      doc.removeEventListener('keydown', onKey);
      doc.removeEventListener('keyup', onKey);
    };
  }, [running, doc, send]);

  const start = () => {
    setChallengeNote(null);
    send({ type: 'start' });
  };

  const challenge = () => {
    const session = round.session;
    if (!session || challengeBusy) return;
    setChallengeBusy(true);
    setChallengeNote(null);
    ops.challenge(session.session_id).then(
      (code) => {
        if (!alive.current) return;
        setChallengeBusy(false);
        const link = code ? challengeLink(siteUrl, language, code) : null;
        if (!link) {
          setChallengeNote({ tone: 'danger', key: GAME_TEXT_UNAVAILABLE });
          return;
        }
        send({ type: 'challengeLink', link });
        copy(link).then(
          () => alive.current && setChallengeNote({ tone: 'success', key: 'game.over.challengeCopied' }),
          () => undefined,
        );
      },
      (error: unknown) => {
        if (!alive.current) return;
        setChallengeBusy(false);
        setChallengeNote({ tone: 'danger', key: gameErrorText(error) });
      },
    );
  };

  const week = state?.week ?? null;
  const key = checked?.ok ? checked.ref.game_key : (week?.game_key ?? null);
  const name = key ? gameName(key, lookup) : null;
  const intro = key ? gameIntro(key, lookup) : null;
  const label = key ? text(boardLabel(key, lookup)) : '';
  const best = shownBest(round, state?.best ?? null);
  const next = state ? nextGame(state, lookup) : null;
  const overlay = overlayOf(round, figures.unlocked, state?.best ?? null);
  const inRound = round.phase === 'running' || round.phase === 'paused';

  return (
    <div className="tk-game" data-testid="game-view" data-phase={round.phase}>
      {shown.kind === 'placeholder' ? (
        <div className="tk-game-placeholder" data-testid="game-placeholder">
          <p>{t(shown.text)}</p>
          {shown.retry && (
            <Button variant="secondary" onClick={reload}>
              {t('game.placeholder.retry')}
            </Button>
          )}
        </div>
      ) : (
        <>
          <header className="tk-game-head">
            {week && <p className="tk-game-eyebrow">{text(eyebrow(week.week_start))}</p>}
            <h1>{name}</h1>
            {intro && <p className="tk-game-muted">{intro}</p>}
          </header>
          <GameBoard
            frame={frame}
            address={shown.address}
            gameRef={ref!}
            label={label}
            reducedMotion={reducedMotion}
            focusable={frameFocusable(round)}
            secondsLeft={inRound ? round.secondsLeft : null}
            send={send}
          >
            <GameOverlay
              overlay={overlay}
              figures={figures}
              onStart={start}
              onResume={() => send({ type: 'resume' })}
              onChallenge={challenge}
              challengeBusy={challengeBusy}
              challengeNote={challengeNote}
            />
          </GameBoard>
          <GameControls gameKey={shown.gameKey} running={running} press={press} timers={timers} />
          {round.error && (
            <p className="tk-game-error" role="alert" data-testid="game-error">
              {t(round.error)}
            </p>
          )}
          <dl className="tk-game-stats">
            <div>
              <dt>{t('game.stats.points')}</dt>
              <dd aria-live="polite" data-testid="game-points">{round.score}</dd>
            </div>
            <div>
              <dt>{t('game.stats.best')}</dt>
              <dd data-testid="game-best">{best ?? '–'}</dd>
            </div>
          </dl>
          <footer className="tk-game-footer">
            <span data-testid="game-footer">{text(roundsFooter(figures))}</span>
            {next && <span>{text(next)}</span>}
          </footer>
        </>
      )}
      {state && <TeamSection team={state.team} userId={userId} siteUrl={siteUrl} ops={ops} reload={reload} copy={copy} />}
    </div>
  );
}
