/** The area detail: header with actions (rename, archive, delete), notes
 *  stored on blur, the area's active projects with "Lösen" and an assign
 *  select, and its lists likewise. Unchanged values dispatch nothing. */
import { useMemo, useState } from 'react';
import type { ReadyState } from '../../core';
import { Button } from '../../kit/Button';
import { Chip } from '../../kit/Chip';
import { SelectBox } from '../../kit/SelectBox';
import { useTasksEnv } from '../../tasks/env';
import { RowMenu } from '../../tasks/list/RowMenu';
import { MembersPanel } from '../sharing/MembersPanel';
import { orderUserLists } from '../../tasks/logic/membership';
import { NameForm } from './NameForm';
import { BackButton, ProjectCard, useReport, type ProjectsData } from './common';

export interface AreaDetailProps {
  readonly state: ReadyState;
  readonly data: ProjectsData;
  readonly areaId: string;
  readonly today: string;
  readonly onBack: () => void;
  readonly onOpenProject: (id: string) => void;
}

export function AreaDetail({ state, data, areaId, today, onBack, onOpenProject }: AreaDetailProps) {
  const { t, lang } = useTasksEnv();
  const report = useReport();
  const area = state.clients.find((c) => c.id === areaId && !c.deleted_at);
  const [renaming, setRenaming] = useState(false);
  const [notes, setNotes] = useState(area?.notes ?? '');
  const lists = useMemo(() => orderUserLists(state.lists, lang), [state.lists, lang]);

  if (!area) {
    return (
      <div className="tk-projects">
        <BackButton onClick={onBack} />
        <p className="tk-empty">{t('projects.area.missing')}</p>
      </div>
    );
  }
  const archived = area.archived_at !== null;
  const projects = data.active.filter((i) => i.project.client_id === area.id);
  const others = data.active.filter((i) => i.project.client_id !== area.id);
  const own = lists.filter((l) => l.client_id === area.id);
  const otherLists = lists.filter((l) => l.client_id !== area.id);
  const storeNotes = () => {
    const next = notes.trim() === '' ? null : notes;
    if (next === area.notes) return;
    report('client.update', { id: area.id, patch: { notes: next } }, t('projects.area.notesSaved'));
  };

  return (
    <div className="tk-projects tk-area-detail">
      <BackButton onClick={onBack} />
      <header className="tk-project-detail-head">
        <span className="tk-dot tk-project-dot-lg" style={{ background: area.color }} aria-hidden />
        <h2 className="tk-projects-title">{area.name}</h2>
        {archived && <Chip>{t('projects.archived')}</Chip>}
        <RowMenu label={t('projects.detail.actions', { name: area.name })}>
          {(run) => (
            <>
              <button role="menuitem" type="button" onClick={run(() => setRenaming(true))}>
                {t('projects.detail.rename')}
              </button>
              <button
                role="menuitem"
                type="button"
                onClick={run(() =>
                  report(
                    'client.archive',
                    { id: area.id, archived: !archived },
                    archived ? t('projects.list.restored', { name: area.name }) : t('projects.detail.archivedToast', { name: area.name }),
                  ),
                )}
              >
                {archived ? t('projects.list.restore') : t('projects.detail.archive')}
              </button>
              <button
                role="menuitem"
                type="button"
                onClick={run(() => {
                  if (report('client.delete', { id: area.id }, t('projects.area.deleted', { name: area.name }))) onBack();
                })}
              >
                {t('common.delete')}
              </button>
            </>
          )}
        </RowMenu>
      </header>
      {renaming && (
        <NameForm
          label={t('projects.detail.rename')}
          initial={area.name}
          submit={t('common.save')}
          cancel={t('common.cancel')}
          maxLength={120}
          onSubmit={(name) => {
            if (name !== area.name && !report('client.update', { id: area.id, patch: { name } }, t('projects.detail.renamed', { name }))) return false;
            setRenaming(false);
            return true;
          }}
          onCancel={() => setRenaming(false)}
        />
      )}
      <textarea
        className="tk-area-notes"
        aria-label={t('projects.area.notes')}
        placeholder={t('projects.area.notesPlaceholder')}
        maxLength={2000}
        value={notes}
        onChange={(e) => setNotes(e.target.value)}
        onBlur={storeNotes}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            setNotes(area.notes ?? '');
          }
        }}
      />
      <section className="tk-project-section" aria-label={t('projects.area.projects')}>
        <h3 className="tk-projects-group-head">
          <span>{t('projects.area.projects')}</span>
          <span className="tk-hint">{t('projects.clients.projectCount', { count: projects.length })}</span>
        </h3>
        {projects.length === 0 ? (
          <p className="tk-hint">{t('projects.area.noProjects')}</p>
        ) : (
          <ul className="tk-project-cards">
            {projects.map((info) => (
              <ProjectCard key={info.project.id} info={info} today={today} onOpen={onOpenProject}>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={t('projects.area.detachLabel', { name: info.project.name })}
                  onClick={() => report('project.assign_client', { id: info.project.id, client_id: null }, t('projects.area.detached', { name: info.project.name }))}
                >
                  {t('projects.area.detach')}
                </Button>
              </ProjectCard>
            ))}
          </ul>
        )}
        {others.length > 0 && (
          <SelectBox
            label={t('projects.area.assignProject')}
            value={null}
            placeholder={t('projects.area.pickProject')}
            options={others.map((i) => ({ value: i.project.id, label: i.project.name }))}
            onChange={(id) => {
              const p = others.find((i) => i.project.id === id);
              if (p) report('project.assign_client', { id, client_id: area.id }, t('projects.detail.assigned', { name: p.project.name }));
            }}
          />
        )}
      </section>
      <section className="tk-project-section" aria-label={t('projects.area.lists')}>
        <h3 className="tk-projects-group-head">
          <span>{t('projects.area.lists')}</span>
        </h3>
        {own.length === 0 ? (
          <p className="tk-hint">{t('projects.area.noLists')}</p>
        ) : (
          <ul className="tk-area-lists">
            {own.map((l) => (
              <li key={l.id}>
                <span className="tk-project-name">{l.name}</span>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={t('projects.area.detachLabel', { name: l.name })}
                  onClick={() => report('list.assign_client', { id: l.id, client_id: null }, t('projects.area.detached', { name: l.name }))}
                >
                  {t('projects.area.detach')}
                </Button>
              </li>
            ))}
          </ul>
        )}
        {otherLists.length > 0 && (
          <SelectBox
            label={t('projects.area.assignList')}
            value={null}
            placeholder={t('projects.area.pickList')}
            options={otherLists.map((l) => ({ value: l.id, label: l.name }))}
            onChange={(id) => {
              const l = otherLists.find((x) => x.id === id);
              if (l) report('list.assign_client', { id, client_id: area.id }, t('projects.detail.assigned', { name: l.name }));
            }}
          />
        )}
      </section>
      <MembersPanel target={{ client_id: area.id }} userId={state.profile.id} online={state.online} />
    </div>
  );
}
