/** Mounts a task view ("tasks" or the quick capture screen) inside the panel
 *  shell: builds the views' environment from the shell (texts, toasts,
 *  navigation), the host bridge (hiding, focus mode) and the data
 *  controller. */
import type { MemberRole, Mutation } from '../../core';
import type { HistoryEntry as ServerHistoryEntry } from '../../core/net/api';
import type { HistoryEntry } from '../logic/history';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { NavigationRequest } from '../../shell/panelRoute';
import type { DataLike } from '../../shell/services';
import { QuickCapture } from '../capture/QuickCapture';
import { TasksEnvProvider, type TasksEnv } from '../env';
import { TasksView } from '../TasksView';
import { usePanelTasksEnv } from './panelTasksEnv';


/** The detail's server reads, when the data controller has a network half.
 *  A failed history read rejects, so the detail shows its message; entries
 *  and members are narrowed to what the detail knows how to show. */
function serverReads(data: DataLike): Pick<TasksEnv, 'loadHistory' | 'loadMembers'> {
  const reads: { -readonly [K in 'loadHistory' | 'loadMembers']?: TasksEnv[K] } = {};
  if (data.history) {
    const history = data.history.bind(data);
    reads.loadHistory = (taskId) =>
      history(taskId).then((entries) => {
        if (!entries) throw new Error('history unavailable');
        return entries.map(historyEntry);
      });
  }
  if (data.members) {
    const members = data.members.bind(data);
    reads.loadMembers = (projectId) =>
      members(projectId).then((list) => list.map((m) => ({ userId: m.userId, name: m.name, role: memberRole(m.role) })));
  }
  return reads;
}

const ACTORS: readonly string[] = ['user', 'ai', 'agent', 'system', 'meeting'];
function historyEntry(e: ServerHistoryEntry): HistoryEntry {
  const payload = e.payload !== null && typeof e.payload === 'object' && !Array.isArray(e.payload) ? (e.payload as Record<string, unknown>) : {};
  return {
    actor: (ACTORS.includes(e.actor) ? e.actor : 'system') as HistoryEntry['actor'],
    action: e.action,
    payload,
    created_at: e.created_at,
    undone_at: e.undone_at,
  };
}
const memberRole = (role: string): MemberRole => (role === 'owner' || role === 'editor' ? role : 'viewer');

export interface TaskPanelViewProps {
  readonly view: 'tasks' | 'capture';
  readonly navigation: NavigationRequest | null;
  readonly panel: PanelViewState;
  readonly bridge: HostBridge;
  readonly data: DataLike;
}

export function TaskPanelView({ view, navigation, panel, bridge, data }: TaskPanelViewProps) {
  const env = usePanelTasksEnv(panel, bridge, data, { reads: serverReads });
  const created = navigation?.created;
  return (
    <TasksEnvProvider env={env}>
      {view === 'capture' ? (
        <QuickCapture requestedAt={panel.requestedAt} />
      ) : (
        <TasksView
          {...(navigation?.list ? { list: navigation.list } : {})}
          {...(navigation?.taskId ? { taskId: navigation.taskId } : {})}
          {...(created ? { created: { mutation: created.mutation as Mutation, title: created.title } } : {})}
        />
      )}
    </TasksEnvProvider>
  );
}
