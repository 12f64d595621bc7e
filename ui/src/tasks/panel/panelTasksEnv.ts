// The task views' environment inside the panel, shared by every panel view
// built on the task components (tasks and capture, home, projects, notes):
// texts, navigation, toasts, the pop sound and the host calls.
import { useMemo } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import { useShell } from '../../shell/ShellContext';
import type { DataLike } from '../../shell/services';
import { useTexts } from '../../texts/TextProvider';
import type { TasksEnv } from '../env';
import { PopPlayer } from '../logic/popSound';

let pop: PopPlayer | null = null;
/** One pop player per page: audio output is created on the first pop. */
function popPlayer(): PopPlayer {
  if (!pop) pop = new PopPlayer();
  return pop;
}

/** What differs between the panel's task-based views. */
export interface PanelTasksEnvOptions {
  /** Reads beyond the replica (server reads, time totals, saving a report),
   *  made from the same data and bridge. Pass a module-level function: the
   *  environment is rebuilt only when its other inputs change. */
  readonly reads?: (data: DataLike, bridge: HostBridge) => Partial<TasksEnv>;
  /** False for a view that completes nothing with a sound. */
  readonly sound?: boolean;
}

/** The environment for `TasksEnvProvider`, built once per change of the
 *  panel's state, the language or the services. */
export function usePanelTasksEnv(panel: PanelViewState, bridge: HostBridge, data: DataLike, options: PanelTasksEnvOptions = {}): TasksEnv {
  const { t, language } = useTexts();
  const shell = useShell();
  const { visible, focusMode, setFocusMode } = panel;
  const { reads, sound = true } = options;
  return useMemo(
    () => ({
      controller: data,
      t: (key, values) => t(key, values as Record<string, string | number> | undefined),
      lang: language,
      now: () => Date.now(),
      hidePanel: () => void bridge.panelHide().catch(() => undefined),
      navigate: (request) => shell.navigate(request),
      openAi: (text) => shell.openCommand({ mode: 'ai', text }),
      playPop: sound ? () => void popPlayer().play() : () => undefined,
      panelVisible: () => visible,
      reducedMotion: () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches,
      focusMode,
      setFocusMode,
      toast: (record) => shell.toast(record),
      handleUndoKey: false,
      ...reads?.(data, bridge),
    }),
    [data, t, language, bridge, shell, visible, focusMode, setFocusMode, reads, sound],
  );
}
