import { memo, type DragEvent, type KeyboardEvent } from 'react';
import { MIN_BLOCK } from '../../core/calendar/placement';
import type { FullCalendarEvent } from '../../core/calendar/parse';
import type { Task } from '../../core/entities/types';
import { CrowdedCluster } from './CrowdedCluster';
import { dayParts } from './crowded';
import type { CalendarBlock } from './model';

export const HOUR_PX = 48;
const COMPACT_BELOW = 45;

/** What a block does when used; the calendar passes one object for its
 *  whole life, so a day's blocks are drawn again only when they change. */
export interface BlockActions {
  openEvent(event: FullCalendarEvent, from: HTMLElement): void;
  openTask(task: Task): void;
  taskKey(task: Task, e: KeyboardEvent<HTMLElement>): void;
  dragStart(task: Task, e: DragEvent<HTMLElement>): void;
  dragEnd(): void;
}

/** The texts of blocks in the current language. */
export interface BlockTexts {
  untitled: string;
  timeRange(start: number, end: number): string;
  eventLabel(title: string, time: string): string;
  taskLabel(title: string, time: string): string;
  /** The name of a crowded cluster drawn as one list. */
  crowdedLabel(count: number, time: string): string;
}

/** Enter, or Space without modifiers: the keys that activate a native
 *  button. Blocks are elements with the button role rather than buttons,
 *  whose own styles double the style work of a crowded week. */
export function activates(e: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>): boolean {
  return e.key === 'Enter' || (e.key === ' ' && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey);
}

/** What a day column's blocks are drawn from. */
interface BlocksProps {
  blocks: readonly CalendarBlock[];
  date: string;
  rangeStart: number;
  texts: BlockTexts;
  actions: BlockActions;
}

/** The blocks of one day column, placed in hour rows from `rangeStart`:
 *  an element per block, and a canvas per crowded cluster. */
export const DayBlocks = memo(function DayBlocks(props: BlocksProps) {
  const { rangeStart, texts, actions } = props;
  return dayParts(props.blocks).map((part) =>
    part.kind === 'crowded' ? (
      <CrowdedCluster key={`c-${part.cluster}`} blocks={part.blocks} rangeStart={rangeStart} texts={texts} actions={actions} />
    ) : (
      <BlockElements key={`b-${part.blocks[0]!.cluster}`} {...props} blocks={part.blocks} />
    ),
  );
});

/** Blocks of quiet clusters, an element each. */
function BlockElements({ blocks, date, rangeStart, texts, actions }: BlocksProps) {
  return blocks.map((b) => {
    const top = ((b.start - rangeStart) / 60) * HOUR_PX;
    const height = (Math.max(b.end - b.start, MIN_BLOCK) / 60) * HOUR_PX;
    const left = `${(b.column / b.columns) * 100}%`;
    const width = `${100 / b.columns}%`;
    const time = texts.timeRange(b.start, b.end);
    const compact = b.end - b.start < COMPACT_BELOW || undefined;
    if (b.kind === 'event') {
      const e = b.item as FullCalendarEvent;
      const name = e.title ?? texts.untitled;
      return (
        <div
          key={`e-${b.id}`}
          role="button"
          tabIndex={0}
          className="tk-cal-block tk-cal-event"
          data-compact={compact}
          data-testid="calendar-event"
          style={e.calendar_color ? { top, height, left, width, borderLeftColor: e.calendar_color } : { top, height, left, width }}
          aria-label={texts.eventLabel(name, time)}
          onClick={(ev) => actions.openEvent(e, ev.currentTarget)}
          onKeyDown={(ev) => {
            if (!activates(ev)) return;
            ev.preventDefault();
            actions.openEvent(e, ev.currentTarget);
          }}
        >
          <span className="tk-cal-block-title">{name}</span>
          <span className="tk-cal-block-time">{time}</span>
        </div>
      );
    }
    const task = b.item as Task;
    const open = task.status !== 'done';
    return (
      <div
        key={`t-${b.id}-${date}`}
        role="button"
        tabIndex={0}
        className="tk-cal-block tk-cal-task"
        data-compact={compact}
        data-done={!open || undefined}
        data-testid="calendar-task"
        style={{ top, height, left, width }}
        aria-label={texts.taskLabel(task.title, time)}
        draggable={open}
        onDragStart={(ev) => actions.dragStart(task, ev)}
        onDragEnd={actions.dragEnd}
        onClick={() => actions.openTask(task)}
        onKeyDown={(ev) => actions.taskKey(task, ev)}
      >
        <span className="tk-cal-block-title">{task.title}</span>
        <span className="tk-cal-block-time">{time}</span>
      </div>
    );
  });
}
