/** Rendering the projects overview (focus mode) and a project detail (with
 *  its time section) in a real browser with React's production build: the
 *  time from asking React to render to a laid-out page, with 200 projects,
 *  10,000 tasks and 2,000 time entries in the replica, beside the same
 *  views with 10 projects and 50 tasks. */
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { ProjectsView } from '../../src/views/projects/ProjectsView';
import { createHarness } from '../../src/tasks/testing/harness';
import { ME, project, tid } from '../../src/tasks/testing/fixtures';
import { NOW, TODAY, replicaTasks } from '../tasks/replica';
import { addDays } from '../../src/core/util/dates';

const RUNS = 15;
const WARMUP = 3;

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** `projects` projects with targets around today, the `tasks` of the task
 *  benchmark spread over them (every fourth without a project), and one
 *  finished time entry per five tasks. */
export function projectsReplica(projects: number, tasks: number) {
  const rows = Array.from({ length: projects }, (_, i) =>
    project({ id: tid(200_000 + i), name: `Projekt ${(i * 7919) % projects}`, target_date: i % 3 === 0 ? null : addDays(TODAY, (i % 90) - 20) }),
  );
  const taskRows = replicaTasks(tasks).map((t, i) => (i % 4 === 3 ? t : { ...t, project_id: rows[i % projects]!.id }));
  const entries = taskRows
    .filter((_, i) => i % 5 === 0)
    .map((t, i) => ({
      id: tid(300_000 + i),
      user_id: ME,
      task_id: t.id,
      started_at: `${addDays(TODAY, -(i % 30))}T08:00:00.000Z`,
      ended_at: `${addDays(TODAY, -(i % 30))}T09:${String(i % 60).padStart(2, '0')}:00.000Z`,
    }));
  return { projects: rows, tasks: taskRows, entries };
}

/** Times of mounting the view `RUNS` times (each on a fresh root): the
 *  whole, and the part until React has committed (the rest is the style and
 *  layout the first frame would do). */
async function renderTimes(projects: number, tasks: number, detail: boolean): Promise<{ total: number[]; script: number[] }> {
  const data = projectsReplica(projects, tasks);
  const h = createHarness(NOW, { focusMode: !detail });
  h.seed('projects', data.projects);
  h.seed('tasks', data.tasks);
  h.seed('time_entries', data.entries);
  const view = detail ? <ProjectsView projectId={data.projects[0]!.id} /> : <ProjectsView />;
  const total: number[] = [];
  const script: number[] = [];
  for (let i = 0; i < RUNS + WARMUP; i++) {
    const host = document.createElement('div');
    host.style.width = detail ? '420px' : '960px';
    document.body.appendChild(host);
    const root = createRoot(host);
    const t0 = performance.now();
    flushSync(() => root.render(h.wrap(view)));
    const committed = performance.now();
    // The style and layout work the first frame would do.
    void document.body.offsetHeight;
    const t1 = performance.now();
    if (i >= WARMUP) {
      total.push(t1 - t0);
      script.push(committed - t0);
    }
    await frame();
    root.unmount();
    host.remove();
  }
  return { total, script };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Large and small medians of one view, with the large run's split into
 *  scripting (React's render and commit) and style and layout. */
async function viewFigures(detail: boolean) {
  const large = await renderTimes(200, 10_000, detail);
  const small = await renderTimes(10, 50, detail);
  const script = median(large.script);
  return { large: median(large.total), small: median(small.total), script, styleLayout: median(large.total.map((t, i) => t - large.script[i]!)) };
}

/** Large and small medians of the overview and the detail. */
export async function projectsFigures() {
  return { overview: await viewFigures(false), detail: await viewFigures(true) };
}
