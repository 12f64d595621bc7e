/** Mounts the home view inside the panel shell with the task views'
 *  environment and the notification operations the data controller offers. */
import { useMemo } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import { useShell } from '../../shell/ShellContext';
import type { DataLike } from '../../shell/services';
import { useTexts } from '../../texts/TextProvider';
import { TasksEnvProvider, type TasksEnv } from '../../tasks/env';
import { PopPlayer } from '../../tasks/logic/popSound';
import { HomeView } from './HomeView';
import '../../styles/home.css';
import { notificationOps } from './logic/notifications';

let pop: PopPlayer | null = null;
function popPlayer(): PopPlayer {
  if (!pop) pop = new PopPlayer();
  return pop;
}

export interface HomePanelViewProps {
  readonly panel: PanelViewState;
  readonly bridge: HostBridge;
  readonly data: DataLike;
}

export function HomePanelView({ panel, bridge, data }: HomePanelViewProps) {
  const { t, language } = useTexts();
  const shell = useShell();
  const { visible, focusMode, setFocusMode } = panel;
  const env: TasksEnv = useMemo(
    () => ({
      controller: data,
      t: (key, values) => t(key, values as Record<string, string | number> | undefined),
      lang: language,
      now: () => Date.now(),
      hidePanel: () => void bridge.panelHide().catch(() => undefined),
      navigate: (request) => shell.navigate(request),
      openAi: (text) => shell.openCommand({ mode: 'ai', text }),
      playPop: () => void popPlayer().play(),
      panelVisible: () => visible,
      reducedMotion: () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches,
      focusMode,
      setFocusMode,
      gameRoundsToday: () => 0,
      toast: (record) => shell.toast(record),
      handleUndoKey: false,
    }),
    [data, t, language, bridge, shell, visible, focusMode, setFocusMode],
  );
  const ops = useMemo(() => notificationOps(data), [data]);
  return (
    <TasksEnvProvider env={env}>
      <HomeView ops={ops} />
    </TasksEnvProvider>
  );
}
