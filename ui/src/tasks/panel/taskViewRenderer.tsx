/** The panel's view renderer with the task views registered: "tasks" and
 *  the capture screen are rendered here, every other view by `fallback`. */
import type { HostBridge } from '../../shell/hostBridge';
import type { ViewRenderer } from '../../shell/PanelShell';
import type { DataLike } from '../../shell/services';
import { TaskPanelView } from './TaskPanelView';

export function taskViewRenderer(bridge: HostBridge, data: DataLike, fallback: ViewRenderer): ViewRenderer {
  return (view, navigation, panel) =>
    view === 'tasks' || view === 'capture' ? (
      <TaskPanelView view={view} navigation={navigation} panel={panel} bridge={bridge} data={data} />
    ) : (
      fallback(view, navigation, panel)
    );
}
