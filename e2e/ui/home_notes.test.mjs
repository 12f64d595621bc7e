// Browser end-to-end tests of the home and notes views: the panel in plain
// Chromium pages (host fallbacks) against the backend stand-in. Run through
// run.sh, which starts the backend and the UI server and passes their
// addresses.
import { finishOnboarding, openPanel, rest, runSuite, serverSession, signIn as signInReady } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-home-notes-${tag}-${process.pid}-${++emails}@example.org`;

async function signedIn(browser, email, query) {
  const { context, page } = await openPanel(browser, query);
  await signInReady(context, page, email);
  await finishOnboarding(page);
  return { context, page };
}

async function dispatch(page, action, input) {
  const ok = await page.evaluate(([a, i]) => !!window.__toviraDev.services.data.dispatch(a, i), [action, input]);
  if (!ok) throw new Error(`${action} refused`);
}
const stateOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());
/** The profile's today and yesterday, computed in the page. */
const days = (page) =>
  page.evaluate(() => {
    const tz = window.__toviraDev.services.data.getState().profile.timezone;
    const today = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' }).format(Date.now());
    const yesterday = new Date(Date.parse(`${today}T00:00:00Z`) - 86_400_000).toISOString().slice(0, 10);
    return { today, yesterday };
  });
/** Waits until the page's outbox is empty (the server accepted everything). */
const synced = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
/** Records the note actions the page dispatches from now on. */
const recordNoteActions = (page) =>
  page.evaluate(() => {
    window.__noteActions = [];
    window.__toviraDev.services.data.onAction((action) => {
      if (action.startsWith('note.')) window.__noteActions.push(action);
    });
  });

test('home after sign-in: greeting, summary, today-first rows with completion and the add form', async (browser) => {
  const email = freshEmail('home');
  const { context, page } = await signedIn(browser, email, '?view=home');
  const { today, yesterday } = await days(page);
  await dispatch(page, 'task.create', { title: 'Angebot schreiben', due_date: today, due_time: '23:50' });
  await dispatch(page, 'task.create', { title: 'Rechnung prüfen', due_date: yesterday });
  await dispatch(page, 'task.create', { title: 'Später', due_date: '2099-01-01' });

  await page.getByTestId('home-view').waitFor();
  await page.getByRole('heading', { level: 1, name: /^(Guten Morgen|Guten Tag|Guten Abend|Gute Nacht)/ }).waitFor();
  await page.getByText('Heute sind noch 2 Tasks offen, davon 1 überfällig.').waitFor();
  await page.getByText('0 von 2 erledigt').waitFor();
  await page.locator('.tk-home-row', { hasText: 'Angebot schreiben' }).getByText('fällig 23:50').waitFor();
  if ((await page.locator('.tk-home-row', { hasText: 'Später' }).count()) !== 0) throw new Error('a later task is listed under today');
  await page.getByText(/Sobald ein Kalender/).waitFor();

  await page.getByRole('checkbox', { name: /Rechnung prüfen/ }).check();
  await page.getByRole('status').filter({ hasText: '„Rechnung prüfen“ erledigt' }).waitFor();
  await page.getByText('1 von 2 erledigt').waitFor();
  await page.getByText('Heute ist noch 1 Task offen.').waitFor();

  await page.getByRole('button', { name: 'Task', exact: true }).click();
  const field = page.getByRole('textbox', { name: 'Task für heute' });
  await field.fill('Blumen gießen');
  await field.press('Enter');
  await page.getByRole('status').filter({ hasText: '„Blumen gießen“ für heute angelegt' }).waitFor();
  await page.locator('.tk-home-row', { hasText: 'Blumen gießen' }).waitFor();
  const made = (await stateOf(page)).tasks.find((t) => t.title === 'Blumen gießen');
  if (made?.due_date !== today) throw new Error(`added task is due ${made?.due_date}, not ${today}`);
  await context.close();
});

test('a note typed and the panel hidden within 500 ms is saved exactly once and reaches a second device', async (browser) => {
  const email = freshEmail('note');
  const { context, page } = await signedIn(browser, email, '?view=notes');
  await page.getByTestId('notes-list').waitFor();
  await recordNoteActions(page);
  await page.getByRole('button', { name: 'Neue Notiz anlegen' }).click();
  await page.getByRole('textbox', { name: 'Titel der Notiz' }).fill('Protokoll Müller');
  // Hidden at once: no time for the 500 ms save timer.
  await page.getByRole('button', { name: 'Schließen' }).click();
  const created = await page.evaluate(() => window.__noteActions.slice());
  if (JSON.stringify(created) !== '["note.create"]') throw new Error(`after hiding: ${JSON.stringify(created)}`);
  // The timer's moment passes without a second save.
  await page.waitForTimeout(900);
  const after = await page.evaluate(() => window.__noteActions.slice());
  if (JSON.stringify(after) !== '["note.create"]') throw new Error(`after the timer: ${JSON.stringify(after)}`);
  await synced(page);

  const token = await serverSession(email);
  const rows = await rest('GET', '/rest/v1/notes?select=id,title,body', token);
  if (rows.length !== 1 || rows[0].title !== 'Protokoll Müller') throw new Error(`server notes ${JSON.stringify(rows)}`);

  const other = await signedIn(browser, email, '?view=notes');
  await other.page.getByRole('searchbox', { name: 'Notizen durchsuchen' }).fill('muller');
  await other.page.getByRole('button', { name: 'Notiz „Protokoll Müller“ öffnen' }).waitFor();
  if ((await other.page.locator('.tk-note-card').count()) !== 1) throw new Error('the second device lists more than one note');
  await other.context.close();
  await context.close();
});

test('"Task daraus" from a selected line creates the task linked to the note', async (browser) => {
  const email = freshEmail('task');
  const { context, page } = await signedIn(browser, email, '?view=notes');
  await page.getByRole('button', { name: 'Neue Notiz anlegen' }).click();
  await page.getByRole('textbox', { name: 'Titel der Notiz' }).fill('Einkauf');
  const body = page.getByRole('textbox', { name: 'Text der Notiz' });
  await body.click();
  await body.pressSequentially('☐ Milch');
  await body.press('Enter');
  await body.pressSequentially('**Brot** beim Bäcker');
  const value = await body.inputValue();
  if (value !== '☐ Milch\n☐ **Brot** beim Bäcker') throw new Error(`Enter did not continue the list: ${JSON.stringify(value)}`);
  // Select the second line.
  await body.evaluate((el) => el.setSelectionRange(el.value.indexOf('\n') + 1, el.value.length));
  await page.getByRole('button', { name: 'Task aus der Notiz anlegen; markierter Text wird zur Task' }).click();
  await page.getByRole('status').filter({ hasText: 'Task „Brot beim Bäcker“ angelegt.' }).waitFor();
  await page.getByRole('button', { name: 'Task „Brot beim Bäcker“ öffnen' }).waitFor();
  await synced(page);

  const token = await serverSession(email);
  const notes = await rest('GET', '/rest/v1/notes?select=id,title,body', token);
  const tasks = await rest('GET', '/rest/v1/tasks?select=id,title,source_ref', token);
  if (notes.length !== 1 || notes[0].body !== value) throw new Error(`server notes ${JSON.stringify(notes)}`);
  const task = tasks.find((t) => t.title === 'Brot beim Bäcker');
  if (task?.source_ref?.note_id !== notes[0].id) throw new Error(`server task ${JSON.stringify(task)} not linked to ${notes[0].id}`);

  // The linked task opens in the tasks view.
  await page.getByRole('button', { name: 'Task „Brot beim Bäcker“ öffnen' }).click();
  await page.locator('.tk-tasks-view').waitFor();
  await context.close();
});

await runSuite(tests);
