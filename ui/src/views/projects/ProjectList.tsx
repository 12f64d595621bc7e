/** The narrow panel's project list: header with the count and the three
 *  actions, the inline new-area form, the projects grouped by area (or one
 *  list without areas) and the archive. */
import { Maximize2, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { keyBetween, maxKey, type ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { useTasksEnv } from '../../tasks/env';
import { NameForm } from './NameForm';
import { ProjectCard, useReport, type ProjectsData } from './common';
import { groupByArea, nextAreaColor, orderArchived } from './logic/projects';

export interface ProjectListProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly today: string;
  readonly onOpenProject: (id: string) => void;
  readonly onOpenArea: (id: string) => void;
  readonly onCreate: () => void;
}

export function ProjectList({ state, data, today, onOpenProject, onOpenArea, onCreate }: ProjectListProps) {
  const { t, setFocusMode } = useTasksEnv();
  const report = useReport();
  const [areaForm, setAreaForm] = useState(false);
  const [showArchive, setShowArchive] = useState(false);
  const grouped = useMemo(() => groupByArea(data.active, state.clients, data.collator), [data, state.clients]);
  const archived = useMemo(() => orderArchived(state.projects), [state.projects]);

  const createArea = (name: string) => {
    const sortKey = keyBetween(maxKey(state.clients.map((c) => c.sort_key)), null);
    const m = report('client.create', { name, color: nextAreaColor(state.clients), sort_key: sortKey }, t('projects.areaForm.created', { name }));
    if (!m) return false;
    setAreaForm(false);
    const id = m.entity_ids[0];
    if (id) onOpenArea(id);
    return true;
  };

  const cards = (infos: typeof data.active) => (
    <ul className="tk-project-cards">
      {infos.map((info) => (
        <ProjectCard key={info.project.id} info={info} today={today} onOpen={onOpenProject} />
      ))}
    </ul>
  );

  return (
    <div className="tk-projects">
      <header className="tk-projects-header">
        <h2 className="tk-projects-title">{t('projects.activeCount', { count: data.active.length })}</h2>
        <div className="tk-projects-actions">
          <Button variant="ghost" size="sm" icon={<Maximize2 size={14} />} aria-label={t('projects.list.overviewLabel')} onClick={() => setFocusMode(true)}>
            {t('projects.list.overview')}
          </Button>
          <Button variant="secondary" size="sm" icon={<Plus size={14} />} aria-label={t('projects.list.areaLabel')} aria-expanded={areaForm} onClick={() => setAreaForm(!areaForm)}>
            {t('projects.list.area')}
          </Button>
          <Button size="sm" icon={<Plus size={14} />} aria-label={t('projects.list.projectLabel')} onClick={onCreate}>
            {t('projects.list.project')}
          </Button>
        </div>
      </header>
      {areaForm && (
        <NameForm
          label={t('projects.areaForm.label')}
          placeholder={t('projects.areaForm.placeholder')}
          submit={t('projects.areaForm.submit')}
          maxLength={120}
          onSubmit={createArea}
          onCancel={() => setAreaForm(false)}
        />
      )}
      {data.active.length === 0 && grouped.groups.length === 0 ? (
        <p className="tk-empty">{t('projects.list.empty')}</p>
      ) : grouped.groups.length === 0 ? (
        cards(data.active)
      ) : (
        <>
          {grouped.groups.map(({ area, projects }) => (
            <section key={area.id} className="tk-projects-group" aria-label={area.name}>
              <h3 className="tk-projects-group-head">
                <button type="button" className="tk-projects-area-link" onClick={() => onOpenArea(area.id)}>
                  <span className="tk-dot" style={{ background: area.color }} aria-hidden />
                  {area.name}
                </button>
                <span className="tk-hint">{t('projects.clients.projectCount', { count: projects.length })}</span>
              </h3>
              {cards(projects)}
            </section>
          ))}
          {grouped.unassigned.length > 0 && (
            <section className="tk-projects-group" aria-label={t('projects.list.unassigned')}>
              <h3 className="tk-projects-group-head">
                <span>{t('projects.list.unassigned')}</span>
                <span className="tk-hint">{t('projects.clients.projectCount', { count: grouped.unassigned.length })}</span>
              </h3>
              {cards(grouped.unassigned)}
            </section>
          )}
        </>
      )}
      {archived.length > 0 && (
        <section className="tk-projects-archive">
          <Button variant="ghost" size="sm" aria-expanded={showArchive} onClick={() => setShowArchive(!showArchive)}>
            {showArchive ? t('projects.list.hideArchive') : t('projects.list.showArchive', { count: archived.length })}
          </Button>
          {showArchive && (
            <ul className="tk-projects-archive-rows">
              {archived.map((p) => (
                <li key={p.id}>
                  <span className="tk-dot" style={{ background: p.color }} aria-hidden />
                  <span className="tk-project-name">{p.name}</span>
                  <Button
                    variant="secondary"
                    size="sm"
                    aria-label={t('projects.list.restoreLabel', { name: p.name })}
                    onClick={() => report('project.archive', { id: p.id, archived: false }, t('projects.list.restored', { name: p.name }))}
                  >
                    {t('projects.list.restore')}
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
    </div>
  );
}
