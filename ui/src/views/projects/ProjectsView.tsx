/** The projects view: four screens in the narrow panel (list, new-project
 *  form, project detail, area detail) and, in focus mode, the overview in
 *  place of the list. It starts in the form when a name to create was
 *  handed over, in the detail for a handed-over project, else in the list;
 *  the screen is local and starts afresh with every mount. */
import { useState } from 'react';
import type { ReadyState } from '../../core';
import { useTasksEnv, useViewState } from '../../tasks/env';
import { useToday } from '../../tasks/list/useToday';
import { AreaDetail } from './AreaDetail';
import { NewProjectForm } from './NewProjectForm';
import { Overview } from './Overview';
import { ProjectDetail } from './ProjectDetail';
import { ProjectList } from './ProjectList';
import { useProjectsData } from './common';

export interface ProjectsViewProps {
  readonly projectId?: string;
  /** A name to create a project with (from the command bar). */
  readonly create?: string;
}

export type Screen = { kind: 'list' } | { kind: 'create'; name: string } | { kind: 'project'; id: string } | { kind: 'area'; id: string };

export function initialScreen({ projectId, create }: ProjectsViewProps): Screen {
  if (create !== undefined) return { kind: 'create', name: create };
  if (projectId) return { kind: 'project', id: projectId };
  return { kind: 'list' };
}

export function ProjectsView(props: ProjectsViewProps) {
  const state = useViewState();
  if (state.status !== 'ready') return null;
  return <ReadyProjectsView {...props} state={state} />;
}

function ReadyProjectsView({ state, ...props }: ProjectsViewProps & { state: ReadyState }) {
  const { now, focusMode } = useTasksEnv();
  const today = useToday(state.profile.timezone, now);
  const data = useProjectsData(state, today);
  const [screen, setScreen] = useState<Screen>(() => initialScreen(props));
  const toList = () => setScreen({ kind: 'list' });
  const openProject = (id: string) => setScreen({ kind: 'project', id });
  const openArea = (id: string) => setScreen({ kind: 'area', id });
  const create = () => setScreen({ kind: 'create', name: '' });

  switch (screen.kind) {
    case 'create':
      return <NewProjectForm today={today} initialName={screen.name} onBack={toList} onCreated={openProject} />;
    case 'project':
      return <ProjectDetail key={screen.id} state={state} data={data} projectId={screen.id} today={today} onBack={toList} />;
    case 'area':
      return <AreaDetail key={screen.id} state={state} data={data} areaId={screen.id} today={today} onBack={toList} onOpenProject={openProject} />;
    default:
      return focusMode ? (
        <Overview state={state} data={data} today={today} onCreate={create} />
      ) : (
        <ProjectList state={state} data={data} today={today} onOpenProject={openProject} onOpenArea={openArea} onCreate={create} />
      );
  }
}
