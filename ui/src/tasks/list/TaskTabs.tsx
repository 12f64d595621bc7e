/** The list tabs ("tk-tabs"): the five built-in lists and the user lists,
 *  each with its count, then "Liste" that opens the new-list form. Tabs are
 *  drop targets while a task is dragged, when the move would change something. */
import { Plus } from 'lucide-react';
import type { ListKey } from '../logic/membership';
import { useTasksEnv } from '../env';
import { Button } from '../../kit/Button';
import { Tabs } from '../../kit/Tabs';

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
      <Tabs
        label={t('nav.tasks')}
        items={tabs.map((tab) => ({ id: tab.key, label: tab.label, count: tab.count }))}
        value={selected}
        onChange={(id) => onSelect(id as ListKey)}
        dropTarget={hovered}
        onTabDragOver={(id, e) => {
          if (!canDrop(id as ListKey)) return;
          e.preventDefault();
          onHover(id as ListKey);
        }}
        onTabDragLeave={() => onHover(null)}
        onTabDrop={(id, e) => {
          e.preventDefault();
          if (canDrop(id as ListKey)) onDrop(id as ListKey);
        }}
      />
      <Button variant="ghost" icon={<Plus size={16} />} aria-label={t('tasks.customList.addLabel')} title={t('tasks.customList.addLabel')} onClick={onAddList}>
        {t('tasks.customList.add')}
      </Button>
    </div>
  );
}
