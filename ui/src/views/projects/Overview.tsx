/** The focus-mode project overview: header with the tabs, the portfolio
 *  (figures and a table with a four-month timeline) and the board. */
import { Minimize2, Plus } from 'lucide-react';
import { useState } from 'react';
import type { ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { Tabs } from '../../kit/Tabs';
import { useTasksEnv } from '../../tasks/env';
import { Board } from './Board';
import type { ProjectsData } from './common';
import { Portfolio } from './Portfolio';

export interface OverviewProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly today: string;
  readonly onCreate: () => void;
}

type Tab = 'portfolio' | 'board';

export function Overview({ state, data, today, onCreate }: OverviewProps) {
  const { t, setFocusMode } = useTasksEnv();
  const [tab, setTab] = useState<Tab>('portfolio');
  const [boardProject, setBoardProject] = useState<string | null>(null);
  return (
    <div className="tk-projects tk-projects-overview">
      <header className="tk-projects-header">
        <h2 className="tk-projects-title">{t('projects.overview.title')}</h2>
        <Tabs
          label={t('projects.overview.title')}
          value={tab}
          items={[
            { id: 'portfolio', label: t('projects.overview.portfolio') },
            { id: 'board', label: t('projects.overview.board') },
          ]}
          onChange={(v) => setTab(v as Tab)}
        />
        <div className="tk-projects-actions">
          <Button variant="ghost" size="sm" icon={<Minimize2 size={14} />} aria-label={t('projects.overview.narrowLabel')} onClick={() => setFocusMode(false)}>
            {t('projects.overview.narrow')}
          </Button>
          <Button size="sm" icon={<Plus size={14} />} aria-label={t('projects.list.projectLabel')} onClick={onCreate}>
            {t('projects.list.project')}
          </Button>
        </div>
      </header>
      {tab === 'portfolio' ? (
        <Portfolio
          state={state}
          data={data}
          today={today}
          onOpen={(id) => {
            setBoardProject(id);
            setTab('board');
          }}
        />
      ) : (
        <Board state={state} data={data} today={today} projectId={boardProject} onChoose={setBoardProject} />
      )}
    </div>
  );
}
