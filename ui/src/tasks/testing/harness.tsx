/** A real `DataController` (local half, no database) seeded with rows, and a
 *  `TasksEnv` around it, for component tests and benchmarks. */
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { DataController, type RawRow, type SessionSource } from '../../core';
import { TasksEnvProvider, type TasksEnv } from '../env';
import { ME } from './fixtures';
import { TextCatalogue, type TextValues } from '../../texts/catalogue';
import { TextProvider } from '../../texts/TextProvider';

export interface Harness {
  readonly controller: DataController;
  readonly env: TasksEnv;
  /** The fake clock (ms since the epoch); move it with `clock.set`. */
  readonly clock: { now: number; set(iso: string): void };
  seed(table: string, rows: readonly object[]): void;
  wrap(node: ReactNode): ReactNode;
}

export function profileRow(timezone = 'Europe/Berlin', settings: Record<string, unknown> = {}): RawRow {
  return {
    id: ME,
    display_name: 'Mia',
    locale: 'de',
    timezone,
    dock_side: 'right',
    settings,
    analytics_opt_in: false,
    onboarding_done: true,
  };
}

/** Builds the harness with the clock at `nowIso`. */
export function createHarness(nowIso: string, overrides: Partial<TasksEnv> = {}, timezone = 'Europe/Berlin'): Harness {
  const clock = {
    now: Date.parse(nowIso),
    set(iso: string) {
      this.now = Date.parse(iso);
    },
  };
  const session: SessionSource = {
    getState: () => ({ status: 'signedIn' }),
    subscribe: () => () => undefined,
    userId: () => ME,
    accessToken: () => null,
  };
  const controller = new DataController({ session, now: () => clock.now, log: () => undefined });
  controller.start();
  const engine = controller.engine()!;
  engine.receive('profiles', profileRow(timezone));
  // The views' texts come from the real catalogue, as in the panel.
  const catalogue = new TextCatalogue('de');
  const env: TasksEnv = {
    controller,
    t: (key, values) => catalogue.t(key, values as TextValues | undefined),
    lang: 'de',
    now: () => clock.now,
    hidePanel: vi.fn(),
    navigate: vi.fn(),
    openAi: vi.fn(),
    playPop: vi.fn(),
    panelVisible: () => true,
    reducedMotion: () => false,
    focusMode: false,
    setFocusMode: vi.fn(),
    ...overrides,
  };
  return {
    controller,
    env,
    clock,
    seed(table, rows) {
      engine.receiveMany(table, rows.map((r) => ({ ...r }) as RawRow));
    },
    wrap: (node) => (
      <TextProvider catalogue={catalogue}>
        <TasksEnvProvider env={env}>{node}</TasksEnvProvider>
      </TextProvider>
    ),
  };
}
