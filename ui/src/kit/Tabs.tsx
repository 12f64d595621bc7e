import { useRef, type DragEvent, type KeyboardEvent } from 'react';

export interface TabItem {
  id: string;
  label: string;
  count?: number;
}

export interface TabsProps {
  label: string;
  items: readonly TabItem[];
  value: string;
  onChange: (id: string) => void;
  /** Drag and drop onto tabs (optional): the hovered tab is marked with
   * `data-drop-target`; the handlers get the tab's id and the event. */
  dropTarget?: string | null;
  onTabDragOver?: (id: string, e: DragEvent) => void;
  onTabDragLeave?: (id: string) => void;
  onTabDrop?: (id: string, e: DragEvent) => void;
}

/** A row of tabs ("tk-tabs", "tk-tab"); a tab may show a count after its
 * label. Arrow keys move between tabs and select them. */
export function Tabs({ label, items, value, onChange, dropTarget, onTabDragOver, onTabDragLeave, onTabDrop }: TabsProps) {
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const onKeyDown = (e: KeyboardEvent, index: number) => {
    const delta = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (!delta || items.length === 0) return;
    e.preventDefault();
    const next = (index + delta + items.length) % items.length;
    onChange(items[next]!.id);
    refs.current[next]?.focus();
  };
  return (
    <div className="tk-tabs" role="tablist" aria-label={label}>
      {items.map((item, i) => (
        <button
          key={item.id}
          ref={(el) => { refs.current[i] = el; }}
          type="button"
          role="tab"
          className="tk-tab"
          aria-selected={item.id === value}
          tabIndex={item.id === value ? 0 : -1}
          data-drop-target={dropTarget === item.id || undefined}
          onClick={() => onChange(item.id)}
          onKeyDown={(e) => onKeyDown(e, i)}
          {...(onTabDragOver ? { onDragOver: (e: DragEvent) => onTabDragOver(item.id, e) } : {})}
          {...(onTabDragLeave ? { onDragLeave: () => onTabDragLeave(item.id) } : {})}
          {...(onTabDrop ? { onDrop: (e: DragEvent) => onTabDrop(item.id, e) } : {})}
        >
          {item.label}
          {item.count !== undefined && <span className="tk-tab-count">{item.count}</span>}
        </button>
      ))}
    </div>
  );
}
