/** The panel's document-level keys. Components that handle Escape themselves
 * (popovers, editors, searches) stop it before it reaches the document, so
 * Escape closes the innermost thing first and only then hides the panel. */

export type PanelKeyAction = 'hide' | 'openCommand' | 'undo' | null;

export interface PanelKeyContext {
  commandOpen: boolean;
  /** Current view of the route; undo by keyboard works in tasks and calendar. */
  view: string;
  settingsOpen: boolean;
  /** Whether the body allows the command bar (a signed-in view); over
   * settings, onboarding and the sign-in gate Ctrl+K does nothing. */
  commandAllowed?: boolean;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
  defaultPrevented?: boolean;
}

/** True for text fields, select boxes and editable elements, where Ctrl+Z
 * belongs to the field. */
export function isTextTarget(target: EventTarget | null): boolean {
  const el = target as (HTMLElement & { isContentEditable?: boolean }) | null;
  if (!el || typeof el !== 'object' || !('tagName' in el)) return false;
  const tag = String(el.tagName).toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type);
  }
  if (el.isContentEditable) return true;
  const role = el.getAttribute?.('role');
  return role === 'combobox' || role === 'textbox' || role === 'listbox' || el.closest?.('[contenteditable="true"]') != null;
}

/** Decides what a keydown that reached the document does. */
export function panelKeyAction(e: KeyLike, ctx: PanelKeyContext): PanelKeyAction {
  if (e.defaultPrevented) return null;
  if (e.key === 'Escape') return ctx.commandOpen ? null : 'hide';
  const k = e.key.toLowerCase();
  if (k === 'k' && e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) {
    return ctx.commandOpen || ctx.commandAllowed === false ? null : 'openCommand';
  }
  if (k === 'z' && e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey) {
    if (ctx.settingsOpen || (ctx.view !== 'tasks' && ctx.view !== 'calendar')) return null;
    return isTextTarget(e.target) ? null : 'undo';
  }
  return null;
}
