// @vitest-environment jsdom
// First render of the panel with 10,000 tasks in the replica, beside the
// first render of an empty page in the same run. The data controller is the
// real one over an in-memory local database; the panel rebuilds its body from
// the in-memory replica, as it does on every show.
import { act, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it } from 'vitest';
import { DataController } from '../../src/core/controller/dataController';
import { MemoryLocalDb } from '../../src/core/replica/memoryLocalDb';
import { keysAfter } from '../../src/core/sortkeys/sortKey';
import { PanelShell } from '../../src/shell/PanelShell';
import { createBrowserBridge } from '../../src/shell/hostBridge';
import { fakeAuth } from '../../src/shell/testing';
import { TextCatalogue } from '../../src/texts/catalogue';
import { TextProvider } from '../../src/texts/TextProvider';
import type { Services, ViewState } from '../../src/shell/services';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const USER = '0190a0b0-0000-7000-8000-000000000001';
const RUNS = 15;

function taskId(i: number): string {
  return `0190a0b0-0000-7000-8000-${String(100000000000 + i).padStart(12, '0')}`;
}

async function readyController(tasks: number): Promise<DataController> {
  const db = new MemoryLocalDb();
  await db.reset(USER);
  await db.saveRows('profiles', [
    { id: USER, display_name: 'Lena', locale: 'de', timezone: 'Europe/Vienna', dock_side: 'right', settings: {}, analytics_opt_in: false, onboarding_done: true },
  ]);
  const keys = keysAfter(null, tasks);
  await db.saveRows(
    'tasks',
    Array.from({ length: tasks }, (_, i) => ({
      id: taskId(i), title: `Task ${i}`, status: i % 5 === 0 ? 'done' : 'todo', priority: i % 4,
      due_date: `2026-0${1 + (i % 9)}-1${i % 10}`, created_by: USER, sort_key: keys[i],
    })),
  );
  const session = {
    getState: () => ({ status: 'signedIn' }), subscribe: () => () => {}, userId: () => USER, accessToken: () => null,
  };
  const data = new DataController({ session, db });
  data.start();
  for (let i = 0; i < 500 && data.getState().status !== 'ready'; i++) await new Promise((r) => setTimeout(r, 5));
  return data;
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

async function timeRender(node: () => React.ReactNode): Promise<number> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const start = performance.now();
  await act(async () => root.render(node()));
  const ms = performance.now() - start;
  await act(async () => root.unmount());
  host.remove();
  return ms;
}

it('panel first render with 10,000 tasks', async () => {
  const data = await readyController(10_000);
  const state = data.getState() as ViewState & { tasks?: unknown[] };
  expect(state.status).toBe('ready');
  expect(state.tasks?.length).toBe(10_000);
  const services: Services = {
    auth: { ...fakeAuth({ status: 'signedIn', email: 'lena@example.org' }) },
    // Already started and ready, as in the running program: the panel
    // renders from the in-memory replica and does not reload it.
    data: {
      getState: () => data.getState(), subscribe: (l: () => void) => data.subscribe(l), start: () => () => {},
      dispatch: () => null, undo: () => null, undoLast: () => null, refreshIfStale: async () => {}, onAction: () => () => {},
    },
    funnel: async () => {},
  };
  const catalogue = new TextCatalogue('de');
  const panel = () => (
    <TextProvider catalogue={catalogue}>
      <PanelShell
        bridge={createBrowserBridge({ search: '?view=tasks', defer: (f) => f() })}
        services={services}
        storage={null}
        renderView={(view) => {
          const s = data.getState();
          const open = s.status === 'ready' ? s.tasks.filter((t) => t.status !== 'done').length : 0;
          return <p>{view}: {open}</p>;
        }}
      />
    </TextProvider>
  );
  const empty = () => <div />;
  const figures: number[] = [];
  const baselines: number[] = [];
  await timeRender(panel);
  await timeRender(empty);
  for (let i = 0; i < RUNS; i++) {
    figures.push(await timeRender(panel));
    baselines.push(await timeRender(empty));
  }
  report('ui.panel_first_render_10000', figures, baselines);

  // A show of the mounted panel: "panel:show" to the committed new body.
  const bridge = createBrowserBridge({ search: '?view=tasks', defer: (f) => f() });
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () =>
    root.render(
      <TextProvider catalogue={catalogue}>
        <PanelShell bridge={bridge} services={services} storage={null} renderView={(view) => <p>{view}: {openCount(data)}</p>} />
      </TextProvider>,
    ),
  );
  const shows: number[] = [];
  const emptyShows: number[] = [];
  const emptyBus = createBrowserBridge({ defer: (f) => f() });
  const emptyHost = document.createElement('div');
  const emptyRoot = createRoot(emptyHost);
  await act(async () => emptyRoot.render(<EmptyPage bridge={emptyBus} />));
  for (let i = 0; i < RUNS + 1; i++) {
    const views = ['tasks', 'home', 'calendar'];
    let start = performance.now();
    await act(async () => bridge.bus.emit('panel:show', { view: views[i % 3], requestedAt: Date.now() }));
    if (i > 0) shows.push(performance.now() - start);
    start = performance.now();
    await act(async () => emptyBus.bus.emit('panel:show', { view: views[i % 3], requestedAt: Date.now() }));
    if (i > 0) emptyShows.push(performance.now() - start);
  }
  report('ui.panel_show_render_10000', shows, emptyShows);
  await act(async () => root.unmount());
  await act(async () => emptyRoot.unmount());
});

function openCount(data: DataController): number {
  const s = data.getState();
  return s.status === 'ready' ? s.tasks.filter((t) => t.status !== 'done').length : 0;
}

/** The empty page: re-renders its body on every show, nothing else. */
function EmptyPage({ bridge }: { bridge: ReturnType<typeof createBrowserBridge> }) {
  const [key, setKey] = useState(0);
  useEffect(() => bridge.bus.listen('panel:show', () => setKey((k) => k + 1)), [bridge]);
  return <div key={key} />;
}

function report(name: string, figures: number[], baselines: number[]): void {
  const m = median(figures);
  const b = median(baselines);
  // Written past the test runner's console capture so the line starts clean.
  process.stdout.write(`\nBENCH ${name} median=${m.toFixed(1)}ms baseline=${b.toFixed(1)}ms ratio=${(m / Math.max(b, 0.01)).toFixed(1)}\n`);
}
