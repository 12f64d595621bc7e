/** Mounts the game view in the panel: the signed-in data's tasks and
 *  profile, the panel's visibility, the shell's timers and usage events, the
 *  clipboard and the system's reduced-motion setting. */
import type { ReadyState } from '../../core';
import type { Timers } from '../../shell/timers';
import { GameView } from './GameView';
import type { GameOps } from './ops';
import type { GameReportStore } from './report';
import type { GameUsage } from './useRound';

export interface GamePanelViewProps {
  readonly ops: GameOps;
  readonly state: ReadyState;
  readonly visible: boolean;
  readonly siteUrl: string;
  readonly report: GameReportStore;
  readonly timers: Pick<Timers, 'setTimeout' | 'clearTimeout' | 'now'>;
  readonly record: (usage: GameUsage) => void;
  readonly copy?: (text: string) => Promise<void>;
  readonly onRoundHeld?: (held: boolean) => void;
}

function clipboardCopy(text: string): Promise<void> {
  const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
  return clipboard ? clipboard.writeText(text) : Promise.reject(new Error('no clipboard'));
}

const systemReducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

export function GamePanelView({ ops, state, visible, siteUrl, report, timers, record, copy = clipboardCopy, onRoundHeld }: GamePanelViewProps) {
  return (
    <GameView
      ops={ops}
      online={state.online}
      visible={visible}
      tasks={state.tasks}
      userId={state.profile.id}
      timeZone={state.profile.timezone}
      siteUrl={siteUrl}
      report={report}
      timers={timers}
      record={record}
      copy={copy}
      reducedMotion={systemReducedMotion}
      onRoundHeld={onRoundHeld}
    />
  );
}
