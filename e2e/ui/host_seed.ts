// Seeds the gallery's data set for one signed-in user of the backend
// stand-in, built with the app's own action catalogue so the rows are the
// ones the panel would write. The host's production page has no developer
// hook to seed through, so host_gallery.py bundles this file and runs it:
//
//   node host_seed.mjs BACKEND ACCESS_TOKEN USER_ID LANG THEME TIMEZONE
//
// The profile is marked onboarded in LANG and THEME, as the Chromium gallery's
// sign-in does; the titles are those of looks.mjs, and so are the dates
// relative to today.
import { buildMutation } from '../../ui/src/core/mutations/build';
import type { ActionContext, ReplicaReader } from '../../ui/src/core/actions/types';
import type { Mutation } from '../../ui/src/core/mutations/types';
import { TITLES } from './looks.mjs';

const [backend, token, userId, lang, theme, timeZone] = process.argv.slice(2);
const API_KEY = 'sb_publishable_tovira_local_dev_key_0000000001';

// Rows as the built mutations left them: enough for plan steps that read a
// parent task or the task being completed.
const rows = new Map<string, Map<string, Record<string, unknown>>>();
const reader: ReplicaReader = {
  get: (table, id) => {
    const row = rows.get(table)?.get(id);
    return row ? { ...row } : undefined;
  },
  all: (table) => [...(rows.get(table)?.values() ?? [])].filter((r) => !r.deleted_at).map((r) => ({ ...r })),
  allIncludingDeleted: (table) => [...(rows.get(table)?.values() ?? [])].map((r) => ({ ...r })),
};

let counter = 0;
function uuid7(): string {
  const ms = Date.now().toString(16).padStart(12, '0');
  const rand = crypto.getRandomValues(new Uint8Array(10));
  const hex = [...rand].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${ms.slice(0, 8)}-${ms.slice(8)}-7${hex.slice(0, 3)}-${((parseInt(hex[3], 16) & 3) | 8).toString(16)}${hex.slice(4, 7)}-${hex.slice(7, 19)}`;
}
const ctx: ActionContext = {
  userId,
  actor: 'user',
  read: reader,
  hlc: () => `${Date.now().toString().padStart(13, '0')}:${(counter++ % 10000).toString().padStart(4, '0')}:seed`,
  newId: uuid7,
  now: () => Date.now(),
};

const batch: Mutation[] = [];
function run(action: string, input: Record<string, unknown>): string {
  const m = buildMutation(action, ctx, input);
  for (const op of m.ops) {
    const table = rows.get(op.table) ?? new Map();
    rows.set(op.table, table);
    table.set(op.id, { ...(table.get(op.id) ?? { id: op.id }), ...op.values });
  }
  batch.push(m);
  return m.entity_ids[0];
}

run('profile.update', { patch: { onboarding_done: true, locale: lang, settings: { theme } } });
const x = TITLES[lang as 'de' | 'en'];
const today = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(Date.now());
const day = (n: number) => new Date(Date.parse(`${today}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
const colors = ['#8FA8FF', '#F0B44C', '#5CCB8A'];
const [web, tax, move] = x.projects.map((name: string, i: number) => run('project.create', { name, color: colors[i] }));
const list = run('list.create', { name: x.list, sort_key: 'a0' });
let key = 0;
const k = () => `a${(++key).toString(36)}`;
run('task.create', { title: x.overdue, due_date: day(-1), project_id: web, priority: 3, sort_key: k() });
const focus = run('task.create', { title: x.focus, due_date: day(0), due_time: '09:30', duration_min: 60, project_id: tax, priority: 2, notes: x.notes, sort_key: k() });
x.subtasks.forEach((title: string, i: number) => {
  const id = run('subtask.create', { parent_task_id: focus, title, sort_key: `a${i + 1}` });
  if (i === 0) run('task.complete', { id });
});
run('task.create', { title: x.call, due_date: day(0), priority: 1, sort_key: k() });
run('task.create', { title: x.weekly, due_date: day(0), recurrence_rule: 'FREQ=WEEKLY', project_id: web, priority: 2, sort_key: k() });
run('task.create', { title: x.tomorrow, due_date: day(1), project_id: move, sort_key: k() });
run('task.create', { title: x.week, due_date: day(3), project_id: web, priority: 1, sort_key: k() });
run('task.create', { title: x.later, sort_key: k() });
run('task.create', { title: x.long, due_date: day(20), project_id: web, priority: 2, sort_key: k() });
for (const title of x.done) run('task.complete', { id: run('task.create', { title, due_date: day(0), sort_key: k() }) });
run('task.create', { title: x.shopping, list_id: list, sort_key: k() });

const answer = await fetch(`${backend}/rest/v1/rpc/apply_mutations`, {
  method: 'POST',
  headers: { apikey: API_KEY, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
  body: JSON.stringify({ batch }),
});
const result = (await answer.json()) as { status: string }[];
const refused = Array.isArray(result) ? result.filter((r) => r.status !== 'applied' && r.status !== 'duplicate') : [result];
if (!answer.ok || refused.length) {
  console.error('seed refused:', JSON.stringify(refused).slice(0, 600));
  process.exit(1);
}
console.log(JSON.stringify({ seeded: batch.length }));
