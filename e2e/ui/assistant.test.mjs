// Browser end-to-end tests of the command bar's AI route against the
// stand-in's assistant (functions/v1/ai-parse), and of dictation in a page
// whose speech recognition is scripted (speech=dev). Run through run.sh.
import { backend, finishOnboarding, openPanel, rest, runSuite, serverSession, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-ai-${tag}-${process.pid}-${++emails}@example.org`;
const KEY = process.env.BACKEND_KEY ?? 'sb_publishable_tovira_local_dev_key_0000000001';

async function signedIn(browser, email, query = '?view=tasks') {
  const { context, page } = await openPanel(browser, query);
  await signIn(context, page, email);
  await finishOnboarding(page);
  await page.locator('.tk-tasks-view').waitFor();
  return { context, page };
}

/** Opens the command bar in AI mode; answers the dialog and its field. */
async function aiBar(page) {
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Command Bar' });
  await dialog.getByRole('button', { name: 'KI-Eingabe' }).click();
  return { dialog, field: dialog.getByRole('combobox', { name: 'Command Bar' }) };
}

const viewState = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());
const tomorrowOf = (page) =>
  page.evaluate(() => {
    const tz = window.__toviraDev.services.data.getState().profile.timezone;
    const f = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' });
    return new Date(Date.parse(`${f.format(Date.now())}T00:00:00Z`) + 86_400_000).toISOString().slice(0, 10);
  });
const synced = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);

test('AI mode: "Morgen Steuer machen und Projekt Umzug anlegen" proposes a task for tomorrow and a project; confirming creates both as the AI; undo removes both', async (browser) => {
  const email = freshEmail('confirm');
  const { context, page } = await signedIn(browser, email);
  const { dialog, field } = await aiBar(page);
  await field.fill('Morgen Steuer machen und Projekt Umzug anlegen');
  await field.press('Enter');
  await dialog.getByText('Vorschläge · noch nicht ausgeführt').waitFor();
  const rows = await dialog.locator('.tk-confirm-row').allInnerTexts();
  const flat = rows.map((r) => r.replace(/\s+/g, ' ').trim());
  // The task row's detail is its due text (a date, checked exactly below).
  if (flat.length !== 2 || !/^Steuer machen \S/.test(flat[0]) || /Ohne Datum/.test(flat[0]) || flat[1] !== 'Umzug Projekt') {
    throw new Error(`unexpected proposals: ${JSON.stringify(flat)}`);
  }
  await dialog.getByRole('button', { name: '2 Aktionen ausführen' }).click();
  await dialog.getByText('2 Aktionen ausgeführt.').waitFor();

  const tomorrow = await tomorrowOf(page);
  let state = await viewState(page);
  const task = state.tasks.find((t) => t.title === 'Steuer machen');
  const project = state.projects.find((p) => p.name === 'Umzug');
  if (!task || task.due_date !== tomorrow || task.source !== 'ai') throw new Error(`wrong task: ${JSON.stringify(task)} (tomorrow ${tomorrow})`);
  if (!project) throw new Error('no project "Umzug"');

  // The server recorded both as the AI's actions.
  await synced(page);
  const token = await serverSession(email);
  for (const id of [task.id, project.id]) {
    const log = await rest('GET', `/rest/v1/action_log?select=actor,action&entity_ids=cs.{${id}}`, token);
    const created = log.find((e) => e.action === 'task.create' || e.action === 'project.create');
    if (!created || created.actor !== 'ai') throw new Error(`action log of ${id}: ${JSON.stringify(log)}`);
  }

  await dialog.getByRole('button', { name: 'Rückgängig' }).click();
  await dialog.getByText('Rückgängig gemacht').waitFor();
  state = await viewState(page);
  if (state.tasks.some((t) => t.id === task.id) || state.projects.some((p) => p.id === project.id)) {
    throw new Error('undo left a created row in the view');
  }
  await synced(page);
  const tasks = await rest('GET', `/rest/v1/tasks?select=id,deleted_at&id=eq.${task.id}`, token);
  const projects = await rest('GET', `/rest/v1/projects?select=id,deleted_at&id=eq.${project.id}`, token);
  for (const r of [...tasks, ...projects]) if (r.deleted_at === null) throw new Error(`still live on the server: ${JSON.stringify(r)}`);
  await context.close();
});

test('the day\'s allowance: once it is used up the bar shows the limit message', async (browser) => {
  const email = freshEmail('limit');
  const { context, page } = await signedIn(browser, email);
  // Another device of the same user uses up the allowance.
  const token = await serverSession(email);
  let status = 0;
  for (let i = 0; i < 100_000 && status !== 429; i++) {
    const answer = await fetch(`${backend.url}/functions/v1/ai-parse`, {
      method: 'POST',
      headers: { apikey: KEY, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ text: 'Steuer machen', locale: 'de', timeZone: 'Europe/Vienna', projects: [] }),
    });
    status = answer.status;
    await answer.arrayBuffer();
    if (status !== 200 && status !== 429) throw new Error(`ai-parse answered ${status}`);
  }
  const { dialog, field } = await aiBar(page);
  await field.fill('Morgen Steuer machen');
  await field.press('Enter');
  await dialog.getByRole('alert').filter({ hasText: 'Du hast heute alle KI-Eingaben genutzt. Morgen geht es weiter.' }).waitFor();
  if ((await field.inputValue()) !== 'Morgen Steuer machen') throw new Error('the text was not kept');
  await context.close();
});

test('dictation in the command bar: the microphone switches to AI mode, the transcript lands in the field and Enter sends it', async (browser) => {
  const { context, page } = await signedIn(browser, freshEmail('dictate'), '?view=tasks&speech=dev');
  await page.keyboard.press('Control+k');
  const dialog = page.getByRole('dialog', { name: 'Command Bar' });
  await dialog.getByRole('button', { name: 'Spracheingabe (Strg+M)' }).click();
  await dialog.getByText('Ich höre zu … Pause oder Strg+M beendet, Esc bricht ab.').waitFor();
  const say = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent('tovira:speech', { detail: d })), detail);
  await say({ partial: 'Morgen Steuer machen und Projekt Umzug' });
  await dialog.getByText('„Morgen Steuer machen und Projekt Umzug“').waitFor();
  await say({ partial: 'Morgen Steuer machen und Projekt Umzug anlegen' });
  await page.keyboard.press('Control+m');
  await dialog.getByText('Text eingefügt. Prüfen, dann mit Enter an die KI.').waitFor();
  const field = dialog.getByRole('combobox', { name: 'Command Bar' });
  if ((await field.inputValue()) !== 'Morgen Steuer machen und Projekt Umzug anlegen') throw new Error(`field: ${await field.inputValue()}`);
  await field.press('Enter');
  await dialog.getByRole('button', { name: '2 Aktionen ausführen' }).waitFor();
  await context.close();
});

await runSuite(tests);
