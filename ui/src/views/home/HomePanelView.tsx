/** Mounts the home view inside the panel shell with the task views'
 *  environment and the notification operations the data controller offers. */
import { useMemo } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { DataLike } from '../../shell/services';
import { TasksEnvProvider } from '../../tasks/env';
import { HomeView } from './HomeView';
import '../../styles/home.css';
import { notificationOps } from './logic/notifications';
import { usePanelTasksEnv } from '../../tasks/panel/panelTasksEnv';

export interface HomePanelViewProps {
  readonly panel: PanelViewState;
  readonly bridge: HostBridge;
  readonly data: DataLike;
}

export function HomePanelView({ panel, bridge, data }: HomePanelViewProps) {
  const env = usePanelTasksEnv(panel, bridge, data);
  const ops = useMemo(() => notificationOps(data), [data]);
  return (
    <TasksEnvProvider env={env}>
      <HomeView ops={ops} />
    </TasksEnvProvider>
  );
}
