import { useMemo } from 'react';
import { DockBar } from './shell/DockBar';
import { PanelShell } from './shell/PanelShell';
import type { HostBridge } from './shell/hostBridge';
import type { WindowLabel } from './shell/windowLabel';
import { createServices } from './shell/createServices';
import { config } from './shell/config';
import { taskViewRenderer } from './tasks/panel/taskViewRenderer';
import { ViewPlaceholder } from './views/placeholders/ViewPlaceholder';
import { ProjectsPanelView } from './views/projects/ProjectsPanelView';
import { LazyNotesView } from './views/notes/LazyNotesView';
import { HomePanelView } from './views/home/HomePanelView';
import { CalendarPanelView } from './views/calendar/CalendarPanelView';

/** The root of both windows: the dock bar in "dock", the panel everywhere else. */
export function App({ window: label, bridge }: { window: WindowLabel; bridge: HostBridge }) {
  if (label === 'dock') return <DockBar bridge={bridge} />;
  return <PanelRoot bridge={bridge} />;
}

function PanelRoot({ bridge }: { bridge: HostBridge }) {
  const services = useMemo(() => createServices(bridge), [bridge]);
  // Development builds expose the services so browser end-to-end tests can
  // drive data without the views; production builds never do.
  if (import.meta.env.DEV) (window as unknown as { __toviraDev?: unknown }).__toviraDev = { services };
  const renderView = useMemo(
    () =>
      taskViewRenderer(bridge, services.data, (view, navigation, panel) =>
        view === 'projects' ? (
          <ProjectsPanelView navigation={navigation} panel={panel} bridge={bridge} data={services.data} />
        ) : view === 'home' ? (
          <HomePanelView panel={panel} bridge={bridge} data={services.data} />
        ) : view === 'notes' ? (
          <LazyNotesView navigation={navigation} panel={panel} bridge={bridge} data={services.data} />
        ) : view === 'calendar' ? (
          <CalendarPanelView panel={panel} bridge={bridge} data={services.data} />
        ) : (
          <ViewPlaceholder view={view} />
        ),
      ),
    [bridge, services],
  );
  return <PanelShell bridge={bridge} services={services} version={config.version} renderView={renderView} />;
}
