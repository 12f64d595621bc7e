import { memo, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type CSSProperties } from 'react';
import type { FullCalendarEvent } from '../../core/calendar/parse';
import type { Task } from '../../core/entities/types';
import { activates, HOUR_PX, type BlockActions, type BlockTexts } from './DayBlocks';
import { blockAt, clusterSpan, drawCluster, keyOrder, ringBlock, stepIndex, type ClusterColours } from './crowded';
import type { CalendarBlock } from './model';

/** The accessible name and the texts of one block. */
function labelOf(b: CalendarBlock, texts: BlockTexts): string {
  const time = texts.timeRange(b.start, b.end);
  if (b.kind === 'event') return texts.eventLabel((b.item as FullCalendarEvent).title ?? texts.untitled, time);
  return texts.taskLabel((b.item as Task).title, time);
}

function coloursOf(el: HTMLElement): ClusterColours {
  const style = getComputedStyle(el);
  const token = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  const accent = token('--tk-accent', '#4f7cff');
  const surface = token('--tk-surface-2', '#2a2f3a');
  return {
    event: surface,
    eventEdge: accent,
    task: token('--tk-accent-soft', surface),
    taskEdge: token('--tk-success', accent),
    focus: token('--tk-focus', accent),
  };
}

/** Where the chosen block's name is shown: beside the block, on the side
 *  with more room. */
function tipPlace(b: CalendarBlock, spanStart: number): CSSProperties {
  const top = ((b.start - spanStart) / 60) * HOUR_PX;
  return b.column + 0.5 < b.columns / 2
    ? { top, left: `${((b.column + 1) / b.columns) * 100}%` }
    : { top, right: `${(1 - b.column / b.columns) * 100}%` };
}

/** Redraws when the root's theme changes; returns the observer's stop. */
function onThemeChange(redraw: () => void): () => void {
  if (typeof MutationObserver === 'undefined') return () => {};
  const observer = new MutationObserver(redraw);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}

/** A crowded cluster of one day column: its blocks drawn on a canvas, with
 *  the same uses as the blocks drawn one element each. A click opens the
 *  block under the pointer, an open task under the pointer can be dragged,
 *  hovering names the block. For the keyboard the cluster is one stop, a
 *  list whose arrow keys choose a block (announced as the list's active
 *  option) and whose Enter or Space opens it; Alt and the arrows move a
 *  chosen task as on its own block. */
export const CrowdedCluster = memo(function CrowdedCluster({
  blocks, rangeStart, texts, actions,
}: {
  blocks: readonly CalendarBlock[];
  rangeStart: number;
  texts: BlockTexts;
  actions: BlockActions;
}) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const under = useRef<CalendarBlock | null>(null);
  const optionId = useId();
  const span = useMemo(() => clusterSpan(blocks), [blocks]);
  const order = useMemo(() => keyOrder(blocks), [blocks]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [focused, setFocused] = useState(false);
  // The chosen block by identity, so that a task moved within the cluster
  // stays chosen; one that left it gives way to the first.
  const activeIndex = Math.max(0, activeId === null ? 0 : order.findIndex((b) => `${b.kind}-${b.id}` === activeId));
  const active = order[activeIndex] ?? null;

  const top = ((span.start - rangeStart) / 60) * HOUR_PX;
  const height = ((span.end - span.start) / 60) * HOUR_PX;

  const draw = () => {
    const el = box.current;
    const c = canvas.current;
    if (!el || !c) return;
    const width = el.clientWidth;
    const scale = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    const ctx = c.getContext('2d');
    if (!ctx) return;
    const colours = coloursOf(el);
    drawCluster(ctx, blocks, span, width, height, HOUR_PX, scale, colours);
    if (focused && active) ringBlock(ctx, active, span, width, HOUR_PX, scale, colours.focus);
  };
  const drawRef = useRef(draw);
  drawRef.current = draw;
  // Drawn before the frame is shown, like the elements beside it.
  useLayoutEffect(draw);
  useEffect(() => {
    const el = box.current;
    const redraw = () => drawRef.current();
    const stopTheme = onThemeChange(redraw);
    if (!el || typeof ResizeObserver === 'undefined') return stopTheme;
    const resize = new ResizeObserver(redraw);
    resize.observe(el);
    return () => {
      stopTheme();
      resize.disconnect();
    };
  }, []);

  const hit = (e: MouseEvent<HTMLElement>): CalendarBlock | null => {
    const rect = e.currentTarget.getBoundingClientRect();
    return blockAt(blocks, span, rect.width, HOUR_PX, e.clientX - rect.left, e.clientY - rect.top);
  };
  const openTask = (b: CalendarBlock): b is CalendarBlock & { item: Task } => b.kind === 'task' && (b.item as Task).status !== 'done';

  const onMove = (e: MouseEvent<HTMLDivElement>) => {
    const b = hit(e);
    under.current = b;
    const el = e.currentTarget;
    el.title = b ? labelOf(b, texts) : '';
    el.style.cursor = b ? 'pointer' : '';
    el.draggable = b !== null && openTask(b);
  };
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const b = hit(e);
    if (!b) return;
    setActiveId(`${b.kind}-${b.id}`);
    if (b.kind === 'event') actions.openEvent(b.item as FullCalendarEvent, e.currentTarget);
    else actions.openTask(b.item as Task);
  };
  const onDragStart = (e: DragEvent<HTMLDivElement>) => {
    const b = under.current;
    if (!b || !openTask(b)) {
      e.preventDefault();
      return;
    }
    actions.dragStart(b.item, e);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!active) return;
    if (!e.altKey && !e.ctrlKey && !e.metaKey) {
      const next = stepIndex(e.key, activeIndex, order.length);
      if (next !== null) {
        e.preventDefault();
        const b = order[next]!;
        setActiveId(`${b.kind}-${b.id}`);
        return;
      }
    }
    if (active.kind === 'event') {
      if (!activates(e)) return;
      e.preventDefault();
      actions.openEvent(active.item as FullCalendarEvent, e.currentTarget);
      return;
    }
    // Enter opens the task, Alt and the arrows move it: as on its own block.
    actions.taskKey(active.item as Task, e);
  };

  return (
    <div
      ref={box}
      role="listbox"
      tabIndex={0}
      className="tk-cal-crowded"
      data-testid="calendar-crowded"
      style={{ top, height }}
      aria-label={texts.crowdedLabel(blocks.length, texts.timeRange(span.start, span.end))}
      aria-activedescendant={focused && active ? optionId : undefined}
      onMouseMove={onMove}
      onClick={onClick}
      onDragStart={onDragStart}
      onDragEnd={actions.dragEnd}
      onKeyDown={onKeyDown}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
    >
      <canvas ref={canvas} className="tk-cal-crowded-canvas" aria-hidden="true" />
      {focused && active && (
        // The chosen block's name beside it: the blocks are too narrow for
        // their texts, and this is also the list's active option.
        <div
          id={optionId}
          role="option"
          aria-selected="true"
          aria-posinset={activeIndex + 1}
          aria-setsize={order.length}
          className="tk-cal-crowded-tip"
          style={tipPlace(active, span.start)}
        >
          {labelOf(active, texts)}
        </div>
      )}
    </div>
  );
});
