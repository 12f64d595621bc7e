/** The views in dock order, as used in host events and navigation requests. */
export const VIEWS = ['home', 'projects', 'tasks', 'notes', 'calendar', 'agent', 'game'] as const;
export type View = (typeof VIEWS)[number];

/** Views the panel can open; "agent" is shown disabled and never opened. */
export const OPENABLE_VIEWS: readonly View[] = VIEWS.filter((v) => v !== 'agent');

export function isView(value: unknown): value is View {
  return typeof value === 'string' && (VIEWS as readonly string[]).includes(value);
}
