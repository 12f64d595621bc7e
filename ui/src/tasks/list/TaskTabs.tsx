/** The list tabs ("tk-tabs"): the five built-in lists and the user lists,
 *  each with its count, then "Liste" that opens the new-list form. Tabs are
 *  drop targets while a task is dragged, when the move would change something. */
import { Plus } from 'lucide-react';
import type { ListKey } from '../logic/membership';
import { useTasksEnv } from '../env';
import { Button } from '../../kit/Button';

export interface TabInfo {
  readonly key: ListKey;
  readonly label: string;
  readonly count: number;
}

export interface TaskTabsProps {
  readonly tabs: readonly TabInfo[];
  readonly selected: ListKey;
  readonly onSelect: (key: ListKey) => void;
  readonly onAddList: () => void;
  /** While dragging: whether a drop on the tab is allowed. */
  readonly canDrop: (key: ListKey) => boolean;
  readonly onDrop: (key: ListKey) => void;
  readonly hovered: ListKey | null;
  readonly onHover: (key: ListKey | null) => void;
}

export function TaskTabs({ tabs, selected, onSelect, onAddList, canDrop, onDrop, hovered, onHover }: TaskTabsProps) {
  const { t } = useTasksEnv();
  return (
    <div className="tk-tabs-bar">
      <div className="tk-tabs" role="tablist" aria-label={t('nav.tasks')}>
        {tabs.map((tab) => (
          <button
            key={tab.key}
            type="button"
            role="tab"
            className="tk-tab"
            aria-selected={tab.key === selected}
            data-drop-target={hovered === tab.key || undefined}
            onClick={() => onSelect(tab.key)}
            onDragOver={(e) => {
              if (!canDrop(tab.key)) return;
              e.preventDefault();
              onHover(tab.key);
            }}
            onDragLeave={() => onHover(null)}
            onDrop={(e) => {
              e.preventDefault();
              if (canDrop(tab.key)) onDrop(tab.key);
            }}
          >
            {tab.label}
            <span className="tk-tab-count">{tab.count}</span>
          </button>
        ))}
      </div>
      <Button variant="ghost" icon={<Plus size={16} />} aria-label={t('tasks.customList.addLabel')} title={t('tasks.customList.addLabel')} onClick={onAddList}>
        {t('tasks.customList.add')}
      </Button>
    </div>
  );
}
