import { useEffect, useState } from 'react';
import type { CalendarConnection, TasksConfig } from '../../core/calendar/parse';
import { configOf, eligibleTargets, formOf, sameForm, type TasksForm } from '../../core/calendar/tasksForm';
import type { TaskList } from '../../core/entities/types';
import type { OnlineOutcome } from '../../core/net/netDataController';
import { Button } from '../../kit/Button';
import { Checkbox } from '../../kit/Checkbox';
import { SelectBox } from '../../kit/SelectBox';
import { useTexts } from '../../texts/TextProvider';
import { RadioGroup } from './RadioGroup';

const PRODUCT = 'Tovira';

/** The Google Tasks configuration of the tasks account: the mode and, in
 *  list mode, which Google lists are mirrored into which own list. */
export function GoogleTasksBlock({
  connection, lists, userId, save,
}: {
  connection: CalendarConnection;
  lists: readonly TaskList[];
  userId: string;
  save: (config: TasksConfig) => Promise<OnlineOutcome>;
}) {
  const { t } = useTexts();
  const googleLists = connection.tasks.lists;
  const stored = formOf(connection.tasks.config, googleLists);
  const [form, setForm] = useState<TasksForm>(stored);
  const [result, setResult] = useState<'applied' | 'offline' | 'failed' | null>(null);
  const storedKey = JSON.stringify(stored);
  useEffect(() => setForm(JSON.parse(storedKey) as TasksForm), [storedKey]);
  const unchanged = sameForm(form, stored);
  const unselecting =
    (stored.mode === 'lists' && form.mode === 'separate') || Object.keys(stored.targets).some((id) => form.targets[id] === undefined);
  const listName = (id: string) => lists.find((l) => l.id === id)?.name;

  return (
    <div className="tk-settings-row tk-google-tasks" data-testid="google-tasks">
      <h4 className="tk-google-tasks-title">{t('settings.integrations.googleTasks')}</h4>
      <RadioGroup
        label={t('settings.integrations.mode')}
        value={form.mode}
        choices={[
          { value: 'lists', label: t('settings.integrations.modeLists') },
          { value: 'separate', label: t('settings.integrations.modeSeparate') },
        ]}
        onChange={(mode) => setForm({ ...form, mode })}
      />
      <p className="tk-hint">
        {form.mode === 'lists' ? t('settings.integrations.modeListsHint', { name: PRODUCT }) : t('settings.integrations.modeSeparateHint', { name: PRODUCT })}
      </p>
      {form.mode === 'lists' && (
        <div className="tk-integration-calendars" role="group" aria-label={t('settings.integrations.lists')}>
          <span className="tk-integration-label">{t('settings.integrations.lists')}</span>
          {googleLists === null ? (
            <p className="tk-hint">{t('settings.integrations.listsLater')}</p>
          ) : (
            googleLists.map((g) => {
              const target = form.targets[g.id];
              const state = connection.tasks.states[g.id];
              return (
                <div key={g.id} className="tk-settings-row">
                  <Checkbox
                    label={g.isDefault ? t('settings.integrations.defaultList', { name: g.title }) : g.title}
                    checked={target !== undefined}
                    onChange={(on) => {
                      const targets = { ...form.targets };
                      if (on) targets[g.id] = 'new';
                      else delete targets[g.id];
                      setForm({ ...form, targets });
                    }}
                  />
                  {target !== undefined && (
                    <SelectBox
                      label={t('settings.integrations.target', { name: g.title })}
                      value={target}
                      options={[
                        { value: 'new', label: t('settings.integrations.newList', { name: `Google: ${g.title}` }) },
                        ...eligibleTargets(form, g.id, lists, userId).map((l) => ({ value: l.id, label: l.name })),
                      ]}
                      onChange={(v) => setForm({ ...form, targets: { ...form.targets, [g.id]: v } })}
                    />
                  )}
                  {unchanged && state?.status === 'list_missing' && <p className="tk-hint">{t('settings.integrations.listMissing')}</p>}
                  {unchanged && state?.status !== 'list_missing' && target !== undefined && target !== 'new' && !listName(target) && (
                    <p className="tk-hint">{t('settings.integrations.nextSync')}</p>
                  )}
                </div>
              );
            })
          )}
        </div>
      )}
      {!unchanged && unselecting && <p className="tk-hint">{t('settings.integrations.unselectHint')}</p>}
      <div className="tk-settings-actions">
        <Button
          variant="secondary"
          size="sm"
          disabled={unchanged}
          onClick={async () => {
            const o = await save(configOf(form, connection.tasks.config, googleLists));
            setResult(o.ok ? 'applied' : !o.ok && o.reason === 'offline' ? 'offline' : 'failed');
          }}
        >
          {t('settings.integrations.apply')}
        </Button>
      </div>
      {result && (
        <p className={result === 'applied' ? 'tk-hint' : 'tk-integration-error'} role={result === 'applied' ? 'status' : 'alert'}>
          {t(result === 'applied' ? 'settings.integrations.applied' : result === 'offline' ? 'settings.integrations.offline' : 'settings.integrations.failed')}
        </p>
      )}
    </div>
  );
}
