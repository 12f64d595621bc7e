/** Mounts the projects view inside the panel shell: the same environment
 *  the task views get (texts, toasts, navigation, focus mode, the data
 *  controller), so the projects screens can reuse task rows and the task
 *  detail as they are. */
import { useMemo } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { NavigationRequest } from '../../shell/panelRoute';
import type { DataLike } from '../../shell/services';
import { TasksEnvProvider, type TasksEnv } from '../../tasks/env';
import { config } from '../../shell/config';
import { SharingProvider, type SharingServices } from '../sharing/SharingEnv';
import { ProjectsView } from './ProjectsView';
import { usePanelTasksEnv } from '../../tasks/panel/panelTasksEnv';


/** The project time section's reads: totals and members from the server
 *  (when the controller has a network half) and saving the report. */
function timeReads(data: DataLike, bridge: HostBridge): Pick<TasksEnv, 'loadTimeTotals' | 'loadMembers' | 'saveExport'> {
  const reads: { -readonly [K in 'loadTimeTotals' | 'loadMembers' | 'saveExport']?: TasksEnv[K] } = {
    saveExport: (fileName, contents) => bridge.exportSave(fileName, contents),
  };
  if (data.projectTimeTotals) reads.loadTimeTotals = data.projectTimeTotals.bind(data);
  if (data.members) {
    const members = data.members.bind(data);
    reads.loadMembers = (projectId) =>
      members(projectId).then((list) => list.map((m) => ({ userId: m.userId, name: m.name, role: m.role === 'owner' || m.role === 'editor' ? m.role : 'viewer' })));
  }
  return reads;
}

export interface ProjectsPanelViewProps {
  readonly navigation: NavigationRequest | null;
  readonly panel: PanelViewState;
  readonly bridge: HostBridge;
  readonly data: DataLike;
}

export function ProjectsPanelView({ navigation, panel, bridge, data }: ProjectsPanelViewProps) {
  const env = usePanelTasksEnv(panel, bridge, data, { reads: timeReads });
  const sharing = useMemo(() => sharingServices(data, bridge), [data, bridge]);
  return (
    <TasksEnvProvider env={env}>
      <SharingProvider services={sharing}>
        <ProjectsView
          {...(navigation?.projectId ? { projectId: navigation.projectId } : {})}
          {...(navigation?.create ? { create: navigation.create } : {})}
        />
      </SharingProvider>
    </TasksEnvProvider>
  );
}

/** The sharing panels' services from the data controller and the host; null without a network half. */
function sharingServices(data: DataLike, bridge: HostBridge): SharingServices | null {
  const { shareMembers, shareInvites, shareLinks, invite, runOnline } = data;
  if (!shareMembers || !shareInvites || !shareLinks || !invite || !runOnline) return null;
  return {
    shareMembers: (t) => shareMembers.call(data, t),
    shareInvites: (t) => shareInvites.call(data, t),
    shareLinks: (p) => shareLinks.call(data, p),
    invite: (i) => invite.call(data, i),
    runOnline: (a, i) => runOnline.call(data, a, i),
    siteUrl: config.siteUrl,
    openUrl: (url) => void bridge.openUrl(url).catch(() => undefined),
    copy: (text) => navigator.clipboard.writeText(text),
  };
}
