/** Mounts a task view ("tasks" or the quick capture screen) inside the panel
 *  shell: builds the views' environment from the shell (texts, toasts,
 *  navigation), the host bridge (hiding, focus mode) and the data
 *  controller. */
import { useMemo } from 'react';
import type { MemberRole, Mutation } from '../../core';
import type { HistoryEntry as ServerHistoryEntry } from '../../core/net/api';
import type { HistoryEntry } from '../logic/history';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { NavigationRequest } from '../../shell/panelRoute';
import { useShell } from '../../shell/ShellContext';
import type { DataLike } from '../../shell/services';
import { useTexts } from '../../texts/TextProvider';
import { QuickCapture } from '../capture/QuickCapture';
import { TasksEnvProvider, type TasksEnv } from '../env';
import { PopPlayer } from '../logic/popSound';
import { TasksView } from '../TasksView';

let pop: PopPlayer | null = null;
/** One pop player per page: audio output is created on the first pop. */
function popPlayer(): PopPlayer {
  if (!pop) pop = new PopPlayer();
  return pop;
}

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
      ...serverReads(data),
      toast: (record) => shell.toast(record),
      handleUndoKey: false,
    }),
    [data, t, language, bridge, shell, visible, focusMode, setFocusMode],
  );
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
