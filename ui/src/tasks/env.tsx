/** What the task views need from their surroundings (the panel shell, the
 *  data controller, the host), handed down once through React context so the
 *  views can be rendered standalone in tests and inside the shell alike. */
import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { Member, Mutation, ViewState } from '../core';
import type { Language } from './logic/dateTokens';
import type { HistoryEntry } from './logic/history';

/** Text lookup: a catalogue key and optional values for `{{name}}`
 *  placeholders (`count` selects the plural form). */
export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The part of the `DataController` the task views use. */
export interface TasksController {
  getState(): ViewState;
  subscribe(listener: () => void): () => void;
  dispatch(action: string, input: unknown): Mutation | null;
  undo(mutation: Mutation): Mutation | null;
  undoLast(): { original: Mutation; undo: Mutation } | null;
}

/** A request to show another view (the shell's navigation request). */
export interface NavigationRequest {
  readonly view: string;
  readonly list?: string;
  readonly taskId?: string;
  readonly noteId?: string;
}

export interface TasksEnv {
  readonly controller: TasksController;
  readonly t: Translate;
  readonly lang: Language;
  readonly now: () => number;
  /** Hides the panel (`panel_hide`). */
  readonly hidePanel: () => void;
  readonly navigate: (request: NavigationRequest) => void;
  /** Hands text to the command bar in AI mode, which sends it at once. */
  readonly openAi: (text: string) => void;
  /** Plays the check-off pop (the caller has checked the conditions). */
  readonly playPop: () => void;
  /** Whether the panel is visible (sound is only played then). */
  readonly panelVisible: () => boolean;
  /** Whether the system asks for reduced motion. */
  readonly reducedMotion: () => boolean;
  /** Focus mode of the panel and the request to switch it. */
  readonly focusMode: boolean;
  readonly setFocusMode: (on: boolean) => void;
  /** Server reads of the detail; absent while there is no network half. */
  readonly loadHistory?: (taskId: string) => Promise<readonly HistoryEntry[]>;
  readonly loadMembers?: (projectId: string) => Promise<readonly Member[]>;
  /** Tracked seconds per task and user of a project (null on failure). */
  readonly loadTimeTotals?: (projectId: string) => Promise<readonly { task_id: string; user_id: string; seconds: number }[] | null>;
  /** Saves an export file (the host's `export_save`, or a browser download);
   *  resolves to the path it was saved under. */
  readonly saveExport?: (fileName: string, contents: string) => Promise<unknown>;
  /** The shell's toast (with undo); without it the view shows its own. */
  readonly toast?: (record: { mutation: Mutation; message: string; freshId?: string }) => void;
  /** False when the shell already turns Ctrl+Z into an undo. */
  readonly handleUndoKey?: boolean;
}

const Ctx = createContext<TasksEnv | null>(null);

/** Provides the environment to every task view below it. */
export function TasksEnvProvider({ env, children }: { env: TasksEnv; children: ReactNode }) {
  return <Ctx.Provider value={env}>{children}</Ctx.Provider>;
}

/** The environment of the task views; throws outside a provider. */
export function useTasksEnv(): TasksEnv {
  const env = useContext(Ctx);
  if (!env) throw new Error('TasksEnvProvider fehlt');
  return env;
}

/** The controller's current view state, re-rendering on every change. */
export function useViewState(): ViewState {
  const { controller } = useTasksEnv();
  return useSyncExternalStore(
    (l) => controller.subscribe(l),
    () => controller.getState(),
  );
}

/** Dispatches and treats a refusal (null or a thrown input/plan error) as
 *  "nothing happened": views then keep their input and show no toast. */
export function tryDispatch(controller: TasksController, action: string, input: unknown): Mutation | null {
  try {
    return controller.dispatch(action, input);
  } catch {
    return null;
  }
}
