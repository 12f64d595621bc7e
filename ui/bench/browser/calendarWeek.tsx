/** Rendering the calendar's week view in a real browser with React's
 *  production build: the time from rendering the view to a laid-out page,
 *  with 2,000 events and 500 timed tasks in the shown week, beside the same
 *  with 20 events and 5 tasks. The result is left in `window.__benchResult`
 *  for the driver (run.mjs). */
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { ReadyState } from '../../src/core/controller/viewState';
import { ShellContext, type ShellApi } from '../../src/shell/ShellContext';
import { TextProvider } from '../../src/texts/TextProvider';
import { TextCatalogue } from '../../src/texts/catalogue';
import { CalendarView } from '../../src/views/calendar/CalendarView';
import '../../src/styles/app.css';

const RUNS = 15;
const WARMUP = 3;
// Tuesday 10 March 2026, 09:00 in Vienna; the week is 9 to 13 March.
const NOW = Date.parse('2026-03-10T08:00:00Z');
const DAYS = ['2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12', '2026-03-13'];

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function state(events: number, tasks: number): ReadyState {
  const ev = Array.from({ length: events }, (_, i) => {
    const day = DAYS[i % 5]!;
    const start = Date.parse(`${day}T06:00:00Z`) + ((i * 37) % 600) * 60_000;
    return {
      id: `e${String(i).padStart(5, '0')}`, integration_id: 'c1', calendar_id: 'work', calendar_name: 'Arbeit', calendar_color: '#1a73e8',
      external_id: `x${i}`, title: `Termin ${i}`, starts_at: new Date(start).toISOString(), ends_at: new Date(start + (15 + (i % 6) * 15) * 60_000).toISOString(),
      all_day: i % 97 === 0, start_date: i % 97 === 0 ? day : null, end_date: i % 97 === 0 ? DAYS[Math.min(4, (i % 5) + 1)]! : null,
      busy: true, location: null, meeting_url: null, html_link: null,
    };
  });
  const ts = Array.from({ length: tasks }, (_, i) => ({
    id: `t${String(i).padStart(5, '0')}`, created_by: 'u1', assignee_id: null, project_id: null, list_id: null, parent_task_id: null,
    title: `Task ${i}`, notes: null, status: 'todo', priority: 0, due_date: DAYS[i % 5]!, due_time: `${String(7 + (i % 11)).padStart(2, '0')}:${String((i * 15) % 60).padStart(2, '0')}`,
    duration_min: 30, recurrence_rule: null, source: 'manual', sort_key: `a${i}`, completed_at: null, created_at: '2026-01-01T00:00:00Z', deleted_at: null, field_clock: {},
  }));
  return {
    status: 'ready',
    profile: { id: 'u1', display_name: 'B', locale: 'de', timezone: 'Europe/Vienna', dock_side: 'right', settings: {}, analytics_opt_in: false, onboarding_done: true, field_clock: {} },
    tasks: ts, projects: [], milestones: [], clients: [], lists: [], timeEntries: [], notes: [], online: true, pending: 0, localDbUnreadable: false,
    notifications: [], connections: [{ id: 'c1', provider: 'google', status: 'active', account_email: null, last_sync_at: null, last_error: null, tasks_account: false, blocks_target: false, calendar_selection: {} }],
    google: null, events: ev,
  } as unknown as ReadyState;
}

const shell = { toast: () => {}, navigate: () => {} } as unknown as ShellApi;
const scheduler = { setTimeout: () => null, clearTimeout: () => {} };

/** Times of mounting the view `RUNS` times (each on a fresh root): the
 *  whole, and the part until React has committed (the rest is the style and
 *  layout the first frame would do). */
async function renderTimes(events: number, tasks: number): Promise<{ total: number[]; script: number[] }> {
  const s = state(events, tasks);
  const catalogue = new TextCatalogue('de');
  const total: number[] = [];
  const script: number[] = [];
  for (let i = 0; i < RUNS + WARMUP; i++) {
    const host = document.createElement('div');
    host.style.width = '1100px';
    document.body.appendChild(host);
    const root = createRoot(host);
    const t0 = performance.now();
    flushSync(() =>
      root.render(
        <TextProvider catalogue={catalogue}>
          <ShellContext.Provider value={shell}>
            <CalendarView state={s} data={{ dispatch: () => null }} panel={{ focusMode: true, setFocusMode: () => {} }} openUrl={() => {}} now={() => NOW} scheduler={scheduler} />
          </ShellContext.Provider>
        </TextProvider>,
      ),
    );
    const committed = performance.now();
    // Reading a layout value makes the browser do the style and layout work
    // the next frame would otherwise do.
    void document.body.offsetHeight;
    const t1 = performance.now();
    if (host.querySelectorAll('[data-testid="calendar-column"]').length !== 5) throw new Error('not the week view');
    if (i >= WARMUP) {
      total.push(t1 - t0);
      script.push(committed - t0);
    }
    root.unmount();
    host.remove();
    await frame();
  }
  return { total, script };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function main() {
  const small = await renderTimes(20, 5);
  const large = await renderTimes(2000, 500);
  (window as unknown as { __benchResult: unknown }).__benchResult = {
    large: median(large.total),
    small: median(small.total),
    script: median(large.script),
    styleLayout: median(large.total.map((t, i) => t - large.script[i]!)),
  };
}

/** `calendar.html?look&lang=en&theme=light` leaves one mount of the large
 *  week on the page instead of measuring, to look at it; `&day&width=420`
 *  shows the day view at the panel's width. */
function look(params: URLSearchParams) {
  document.documentElement.dataset.theme = params.get('theme') === 'light' ? 'light' : 'dark';
  const host = document.createElement('div');
  host.style.width = `${Number(params.get('width')) || 1100}px`;
  document.body.appendChild(host);
  const focusMode = !params.has('day');
  createRoot(host).render(
    <TextProvider catalogue={new TextCatalogue(params.get('lang') === 'en' ? 'en' : 'de')}>
      <ShellContext.Provider value={shell}>
        <CalendarView state={state(2000, 500)} data={{ dispatch: () => null }} panel={{ focusMode, setFocusMode: () => {} }} openUrl={() => {}} now={() => NOW} scheduler={scheduler} />
      </ShellContext.Provider>
    </TextProvider>,
  );
}

const params = new URLSearchParams(location.search);
if (params.has('look')) look(params);
else main().catch((e: unknown) => {
  (window as unknown as { __benchResult: unknown }).__benchResult = { error: String(e) };
});
