/** The new-project form: name, colour swatches, target-date pills (three
 *  month ends, "open", or a picked date), template radio rows, and the
 *  footer with the submit button and the start-task count. */
import { useState } from 'react';
import { Button } from '../../kit/Button';
import { DatePicker } from '../../kit/DatePicker';
import { Input } from '../../kit/Input';
import { Pill } from '../../kit/Pill';
import { Popover } from '../../kit/Popover';
import { formatMonthShort, formatShortDate } from '../../texts/format';
import { useTasksEnv } from '../../tasks/env';
import { BackButton, useReport } from './common';
import { monthEndChoices, PALETTE, TEMPLATE_KEYS, templateInput, templateTasks, type TemplateKey } from './logic/projects';

export interface NewProjectFormProps {
  readonly today: string;
  readonly initialName?: string;
  readonly onBack: () => void;
  readonly onCreated: (id: string) => void;
}

export function NewProjectForm({ today, initialName = '', onBack, onCreated }: NewProjectFormProps) {
  const { t, lang } = useTasksEnv();
  const report = useReport();
  const [name, setName] = useState(initialName);
  const [color, setColor] = useState(PALETTE[0]);
  const [target, setTarget] = useState<string | null>(null);
  const [template, setTemplate] = useState<TemplateKey>('empty');
  const [picking, setPicking] = useState(false);
  const ends = monthEndChoices(today);
  const picked = target !== null && !ends.includes(target) ? target : null;
  const lookup = (key: string) => t(key);
  const startTasks = templateTasks(template, lookup).length;

  const submit = () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    const input = { name: trimmed, color, target_date: target, ...templateInput(template, target, lookup) };
    const m = report('project.create', input, t('projects.create.created', { name: trimmed }));
    if (m?.entity_ids[0]) onCreated(m.entity_ids[0]);
  };

  return (
    <form
      className="tk-projects tk-project-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <BackButton onClick={onBack} />
      <h2 className="tk-projects-title">{t('projects.create.title')}</h2>
      <Input
        aria-label={t('projects.create.nameLabel')}
        placeholder={t('projects.create.namePlaceholder')}
        maxLength={120}
        autoFocus
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <fieldset className="tk-projects-fieldset">
        <legend>{t('projects.create.colorLegend')}</legend>
        <div className="tk-projects-swatches" role="radiogroup" aria-label={t('projects.create.colorLegend')}>
          {PALETTE.map((c, i) => (
            <label key={c} className="tk-projects-swatch" style={{ background: c }} data-checked={c === color || undefined}>
              <input type="radio" name="project-color" className="tk-sr-only" checked={c === color} onChange={() => setColor(c)} aria-label={t('projects.create.color', { index: i + 1 })} />
            </label>
          ))}
        </div>
      </fieldset>
      <fieldset className="tk-projects-fieldset">
        <legend>{t('projects.create.target')}</legend>
        <div className="tk-projects-pills">
          {ends.map((d) => (
            <Pill key={d} active={target === d} onClick={() => setTarget(d)}>
              {t('projects.create.monthEnd', { month: formatMonthShort(d, lang) })}
            </Pill>
          ))}
          <Pill active={target === null} onClick={() => setTarget(null)}>
            {t('projects.create.openTarget')}
          </Pill>
          <Popover
            open={picking}
            onOpenChange={setPicking}
            label={t('projects.create.target')}
            trigger={<Pill active={picked !== null}>{picked ? formatShortDate(picked, lang) : t('projects.create.pickDate')}</Pill>}
          >
            <DatePicker
              value={target}
              today={today}
              title={t('projects.create.target')}
              allowNone={false}
              onPick={(d) => {
                setTarget(d);
                setPicking(false);
              }}
            />
          </Popover>
        </div>
      </fieldset>
      <fieldset className="tk-projects-fieldset">
        <legend>{t('projects.create.template')}</legend>
        <div className="tk-projects-templates">
          {TEMPLATE_KEYS.map((key) => {
            const tasks = templateTasks(key, lookup);
            return (
              <label key={key} className="tk-projects-template" data-checked={key === template || undefined}>
                <input type="radio" name="project-template" checked={key === template} onChange={() => setTemplate(key)} />
                <span>
                  <span className="tk-projects-template-name">{t(`projects.template.${key}.name`)}</span>
                  <span className="tk-hint">{tasks.length ? tasks.join(', ') : t('projects.template.empty.summary')}</span>
                </span>
              </label>
            );
          })}
        </div>
      </fieldset>
      <footer className="tk-projects-footer">
        <Button type="submit" disabled={!name.trim()}>
          {t('projects.create.submit')}
        </Button>
        <span className="tk-hint">{startTasks === 0 ? t('projects.create.startTasksNone') : t('projects.create.startTasks', { count: startTasks })}</span>
      </footer>
    </form>
  );
}
