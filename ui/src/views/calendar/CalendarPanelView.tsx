import { useSyncExternalStore } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { DataLike } from '../../shell/services';
import { CalendarView } from './CalendarView';

/** The calendar in the panel: the view state of the data controller once ready. */
export function CalendarPanelView({ panel, bridge, data }: { panel: PanelViewState; bridge: HostBridge; data: DataLike }) {
  const state = useSyncExternalStore((l) => data.subscribe(l), () => data.getState());
  if (state.status !== 'ready') return null;
  return <CalendarView state={state} data={data} panel={panel} openUrl={(url) => void bridge.openUrl(url).catch(() => {})} />;
}
