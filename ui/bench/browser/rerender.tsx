/** Ticking off a task in "Heute" in a real browser with React's production
 *  build: the time from the click to a laid-out page (dispatch, re-render,
 *  commit and the layout the next frame needs), with 10,000 tasks in the
 *  replica, beside the same with 50 tasks; then the projects views
 *  (projectsRender.tsx). The results are left in `window.__benchResult`
 *  for the driver (run.mjs). */
import { createRoot } from 'react-dom/client';
import { TasksView } from '../../src/tasks/TasksView';
import { createHarness } from '../../src/tasks/testing/harness';
import { NOW, replicaTasks } from '../tasks/replica';
import { projectsFigures } from './projectsRender';
import '../../src/styles/app.css';

const RUNS = 15;
const WARMUP = 3;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function completeTimes(n: number): Promise<number[]> {
  const h = createHarness(NOW);
  h.seed('tasks', replicaTasks(n));
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  root.render(h.wrap(<TasksView />));
  await frame();
  await frame();
  const times: number[] = [];
  for (let i = 0; i < RUNS + WARMUP; i++) {
    const box = host.querySelector<HTMLInputElement>('.tk-task-row:not([data-leaving]) input[type=checkbox]');
    if (!box) throw new Error('no open task left');
    const t0 = performance.now();
    box.click();
    // A click is a discrete event: React renders and commits before click()
    // returns. Reading a layout value makes the browser do the style and
    // layout work that the next frame would otherwise do.
    void document.body.offsetHeight;
    const t1 = performance.now();
    if (i >= WARMUP) times.push(t1 - t0);
    await frame();
  }
  root.unmount();
  host.remove();
  return times;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function main() {
  const small = await completeTimes(50);
  const large = await completeTimes(10_000);
  const projects = await projectsFigures();
  (window as unknown as { __benchResult: unknown }).__benchResult = { large: median(large), small: median(small), projects };
}

main().catch((e: unknown) => {
  (window as unknown as { __benchResult: unknown }).__benchResult = { error: String(e) };
});
