// Browser end-to-end tests of the task views: the panel in plain Chromium
// pages (host fallbacks) against the backend stand-in. Run through run.sh,
// which starts the backend and the UI server and passes their addresses.
import { finishOnboarding, openPanel, runSuite, signIn as signInReady } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-tasks-${tag}-${process.pid}-${++emails}@example.org`;

/** Signs in and marks onboarding done. */
async function signIn(context, page, email) {
  await signInReady(context, page, email);
  await finishOnboarding(page);
}

/** A signed-in panel page of `email` showing `query`. */
async function signedIn(browser, email, query) {
  const { context, page } = await openPanel(browser, query);
  await signIn(context, page, email);
  if (query.includes('view=tasks') && !query.includes('intent=')) await page.locator('.tk-tasks-view').waitFor();
  return { context, page };
}

async function dispatch(page, action, input) {
  const ok = await page.evaluate(([a, i]) => !!window.__toviraDev.services.data.dispatch(a, i), [action, input]);
  if (!ok) throw new Error(`${action} refused`);
  return ok;
}
const tasksOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState().tasks);
/** The profile's today and tomorrow, computed in the page. */
const days = (page) =>
  page.evaluate(() => {
    const tz = window.__toviraDev.services.data.getState().profile.timezone;
    const f = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' });
    const today = f.format(Date.now());
    const d = new Date(`${today}T00:00:00Z`);
    const tomorrow = new Date(d.getTime() + 86_400_000).toISOString().slice(0, 10);
    const weekday = (d.getUTCDay() + 6) % 7;
    const sunday = new Date(d.getTime() + (6 - weekday) * 86_400_000).toISOString().slice(0, 10);
    return { today, tomorrow, sunday };
  });
const uuid = () => crypto.randomUUID();

async function typeInto(locator, text) {
  await locator.click();
  await locator.pressSequentially(text);
}

test('capture "Steuer @morgen /Website" lands with tomorrow\'s date and the project', async (browser) => {
  const email = freshEmail('capture');
  const { context, page } = await signedIn(browser, email, '?view=tasks&intent=capture');
  await dispatch(page, 'project.create', { name: 'Website' });
  const field = page.getByRole('combobox', { name: 'Task für heute' });
  await field.waitFor();
  const readyMs = await page.locator('form.tk-capture').getAttribute('data-ready-ms');
  if (readyMs === null || !(Number(readyMs) >= 0)) throw new Error(`no data-ready-ms: ${readyMs}`);
  await typeInto(field, 'Steuer @morgen /Website ');
  await page.locator('.tk-chip', { hasText: 'Website' }).waitFor();
  if ((await field.inputValue()) !== 'Steuer ') throw new Error(`tokens left in the text: ${await field.inputValue()}`);
  await field.press('Enter');
  await page.getByRole('status').filter({ hasText: /^„Steuer“ für .* angelegt\.$/ }).waitFor();
  const { tomorrow, sunday } = await days(page);
  const tasks = await tasksOf(page);
  const project = (await page.evaluate(() => window.__toviraDev.services.data.getState().projects)).find((p) => p.name === 'Website');
  const created = tasks.find((t) => t.title === 'Steuer');
  if (!created || created.due_date !== tomorrow || created.project_id !== project.id) throw new Error(`wrong task: ${JSON.stringify(created)}`);
  // Another device of the same user finds it in the right list.
  const other = await signedIn(browser, email, '?view=tasks');
  const tab = tomorrow <= sunday ? 'Diese Woche' : 'Später';
  await other.page.getByRole('tab', { name: new RegExp(`^${tab}`) }).click();
  const row = other.page.locator('.tk-task-row', { hasText: 'Steuer' });
  await row.waitFor();
  await row.getByText('Website').waitFor();
  await other.context.close();
  await context.close();
});

test('completing the last open task of today shows "Alles gepoppt."; undo brings it back at once', async (browser) => {
  const { context, page } = await signedIn(browser, freshEmail('alldone'), '?view=tasks');
  const { today } = await days(page);
  await dispatch(page, 'task.create', { id: uuid(), title: 'Letzte', due_date: today });
  const box = page.getByRole('checkbox', { name: '„Letzte“ erledigt' });
  await box.click().catch(async (e) => {
    console.log('DEBUG', JSON.stringify((await tasksOf(page)).map((t) => [t.title, t.due_date, t.status])), await page.locator('.tk-tasks-view').innerText());
    throw e;
  });
  await page.getByText('Alles gepoppt.').waitFor();
  await page.getByRole('button', { name: 'Rückgängig' }).click();
  await page.locator('.tk-task-row:not([data-leaving])', { hasText: 'Letzte' }).waitFor({ timeout: 500 });
  const t = (await tasksOf(page)).find((x) => x.title === 'Letzte');
  if (t.status === 'done') throw new Error('undo did not reopen');
  await context.close();
});

test('Ctrl+Z in the composer does not undo; outside text fields it does', async (browser) => {
  const { context, page } = await signedIn(browser, freshEmail('ctrlz'), '?view=tasks');
  const { today } = await days(page);
  await dispatch(page, 'task.create', { id: uuid(), title: 'Eins', due_date: today });
  await dispatch(page, 'task.create', { id: uuid(), title: 'Zwei', due_date: today });
  await page.getByRole('checkbox', { name: '„Eins“ erledigt' }).click();
  const composer = page.getByRole('combobox', { name: 'Neue Task' });
  await composer.click();
  await page.keyboard.press('Control+z');
  await page.waitForTimeout(300);
  if ((await tasksOf(page)).find((x) => x.title === 'Eins').status !== 'done') throw new Error('Ctrl+Z in the composer undid the completion');
  await page.locator('.tk-tasks-toolbar').click();
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().tasks.find((x) => x.title === 'Eins')?.status !== 'done');
  await page.getByText('Rückgängig gemacht').waitFor();
  await context.close();
});

test('a task created in one browser context appears in another of the same user without a reload', async (browser) => {
  const email = freshEmail('realtime');
  const a = await signedIn(browser, email, '?view=tasks');
  // B must have joined its realtime channel before A changes anything: a
  // change before the join would reach B through the reload every join
  // starts, not through the change message this test is about.
  const b = await openPanel(browser, '?view=tasks');
  const joined = new Promise((resolve) => {
    b.page.on('websocket', (ws) =>
      ws.on('framereceived', (f) => {
        const text = typeof f.payload === 'string' ? f.payload : '';
        if (text.includes('phx_reply') && text.includes('"ok"')) resolve();
      }),
    );
  });
  await signIn(b.context, b.page, email);
  await b.page.locator('.tk-tasks-view').waitFor();
  await joined;
  const composer = a.page.getByRole('combobox', { name: 'Neue Task' });
  await typeInto(composer, 'Von A');
  await composer.press('Enter');
  await b.page.locator('.tk-task-row', { hasText: 'Von A' }).waitFor();
  await a.context.close();
  await b.context.close();
});

test('the detail shows the history the server logged for the task', async (browser) => {
  const { context, page } = await signedIn(browser, freshEmail('history'), '?view=tasks');
  const { today } = await days(page);
  await dispatch(page, 'task.create', { id: uuid(), title: 'Mit Verlauf', due_date: today });
  await page.getByRole('checkbox', { name: '„Mit Verlauf“ erledigt' }).waitFor();
  // Wait until the creation is acknowledged, so the server has logged it.
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  await page.locator('.tk-task-title', { hasText: 'Mit Verlauf' }).click();
  const history = page.getByRole('region', { name: 'Verlauf' });
  await history.getByText('Angelegt').waitFor();
  await context.close();
});

await runSuite(tests);
