// Browser end-to-end tests of the home and notes views: the panel in plain
// Chromium pages (host fallbacks) against the backend stand-in. Run through
// run.sh, which starts the backend and the UI server and passes their
// addresses, and the mailbox invitations go to (MAIL_DIR). The calendar
// test restarts the stand-in with the provider accounts of fixtures/calendars
// and fixes the page's clock on a day the account "timo@example.at" has
// events.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  backend,
  finishOnboarding,
  linkFromMail,
  openDeepLink,
  openPanel,
  rest,
  runSuite,
  serverSession,
  signIn as signInReady,
  until,
} from './lib.mjs';

const CALENDARS = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'calendars');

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
/** A new user signed in on `query`; `name` is the display name the stand-in
 *  gives new users (the address's local part). */
async function person(browser, tag, query) {
  const email = freshEmail(tag);
  const p = await signedIn(browser, email, query);
  return { ...p, email, name: email.slice(0, email.indexOf('@')) };
}

async function dispatch(page, action, input) {
  const ok = await page.evaluate(([a, i]) => !!window.__toviraDev.services.data.dispatch(a, i), [action, input]);
  if (!ok) throw new Error(`${action} refused`);
}
const stateOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());
/** Dispatches on the page and answers the first entity id of the mutation. */
async function dispatchId(page, action, input) {
  const id = await page.evaluate(([a, i]) => window.__toviraDev.services.data.dispatch(a, i)?.entity_ids?.[0] ?? null, [action, input]);
  if (!id) throw new Error(`${action} refused`);
  return id;
}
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

/** The notification rows of the home view as shown: text and the names of
 *  the row's buttons. */
const notificationRows = (page) =>
  page.locator('.tk-home-notification').evaluateAll((rows) =>
    rows.map((row) => ({
      text: row.querySelector('.tk-home-notification-text')?.textContent ?? '',
      buttons: [...row.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') ?? b.textContent.trim()),
    })),
  );
/** Waits until the home view shows exactly `expected` (in this order). */
async function expectNotifications(page, expected) {
  let seen = null;
  try {
    await until(async () => JSON.stringify((seen = await notificationRows(page))) === JSON.stringify(expected), 'the notification rows');
  } catch {
    throw new Error(`notification rows ${JSON.stringify(seen)}, expected ${JSON.stringify(expected)}`);
  }
}
const notificationRow = (page, text) => page.locator('.tk-home-notification', { hasText: text });
const DISMISS = 'Hinweis ausblenden';

test('notifications from another user on home: B accepts the invitation, opens the assignment; a deleted task has no "Öffnen"', async (browser) => {
  // B is known to the server before the invitation, so it also arrives as a notification.
  const b = await person(browser, 'b', '?view=home');
  const { today } = await days(b.page);
  await dispatch(b.page, 'task.create', { title: 'Rechnung prüfen', due_date: today });
  await b.page.getByText('Heute ist noch 1 Task offen.').waitFor();
  await b.page.locator('.tk-home-row', { hasText: 'Rechnung prüfen' }).waitFor();
  if ((await b.page.getByRole('heading', { name: 'Hinweise' }).count()) !== 0) throw new Error('notifications section shown without notifications');

  // A invites B's address through the members panel; the mail goes out.
  const a = await person(browser, 'a', '?view=projects');
  const project = await dispatchId(a.page, 'project.create', { name: 'Gemeinsam', color: '#8FA8FF' });
  await synced(a.page);
  await a.page.getByRole('button', { name: 'Projekt „Gemeinsam“ öffnen' }).click();
  await a.page.getByPlaceholder('name@beispiel.de').fill(b.email);
  await a.page.getByRole('button', { name: 'Einladen' }).click();
  await a.page.getByText(`Einladung an ${b.email} verschickt.`).waitFor();
  const link = await linkFromMail(b.email);

  // B's home shows the invitation, to be accepted there.
  await b.page.getByRole('heading', { name: 'Hinweise' }).waitFor();
  await expectNotifications(b.page, [{ text: `${a.name} lädt dich zu „Gemeinsam“ ein`, buttons: ['Annehmen', DISMISS] }]);
  await notificationRow(b.page, 'Gemeinsam').getByRole('button', { name: 'Annehmen' }).click();
  // Accepting opens the project.
  await b.page.locator('.tk-project-detail').getByRole('heading', { name: 'Gemeinsam' }).waitFor();
  await b.page.waitForFunction((id) => window.__toviraDev.services.data.getState().projects.some((p) => p.id === id), project);
  // The mailed link is the invitation just accepted from home.
  await openDeepLink(b.page, link);
  await b.page.getByTestId('invite-banner').filter({ hasText: 'Diese Einladung wurde schon angenommen.' }).waitFor();

  // A's home (a second device) hears that B joined and opens the project from there.
  const aHome = await signedIn(browser, a.email, '?view=home');
  await expectNotifications(aHome.page, [{ text: `${b.name} ist jetzt in „Gemeinsam“`, buttons: ['Öffnen', DISMISS] }]);
  await notificationRow(aHome.page, 'Gemeinsam').getByRole('button', { name: 'Öffnen' }).click();
  await aHome.page.locator('.tk-project-detail .tk-member-name', { hasText: b.name }).waitFor();
  await aHome.context.close();

  // A assigns two of the project's tasks to B; the second is deleted again.
  const bId = (await stateOf(b.page)).profile.id;
  const kept = await dispatchId(a.page, 'task.create', { title: 'Angebot prüfen', project_id: project, due_date: today });
  await dispatch(a.page, 'task.assign', { id: kept, assignee_id: bId });
  await synced(a.page);
  const gone = await dispatchId(a.page, 'task.create', { title: 'Entwurf verwerfen', project_id: project });
  await dispatch(a.page, 'task.assign', { id: gone, assignee_id: bId });
  await synced(a.page);

  // B's home, newest first; the assigned task due today joins B's today list.
  const bHome = await signedIn(browser, b.email, '?view=home');
  await expectNotifications(bHome.page, [
    { text: `${a.name} hat dir „Entwurf verwerfen“ zugewiesen`, buttons: ['Öffnen', DISMISS] },
    { text: `${a.name} hat dir „Angebot prüfen“ zugewiesen`, buttons: ['Öffnen', DISMISS] },
  ]);
  await bHome.page.getByText('Heute sind noch 2 Tasks offen.').waitFor();
  await bHome.page.locator('.tk-home-row', { hasText: 'Angebot prüfen' }).getByText('Gemeinsam').waitFor();

  // The deleted task's assignment stays, without its title and without "Öffnen".
  await dispatch(a.page, 'task.delete', { id: gone });
  await synced(a.page);
  await expectNotifications(bHome.page, [
    { text: 'Dir wurde eine Task zugewiesen', buttons: [DISMISS] },
    { text: `${a.name} hat dir „Angebot prüfen“ zugewiesen`, buttons: ['Öffnen', DISMISS] },
  ]);

  // "Öffnen" opens the task's detail and marks the notification read on the server.
  await notificationRow(bHome.page, 'Angebot prüfen').getByRole('button', { name: 'Öffnen' }).click();
  const title = bHome.page.locator('.tk-task-detail').getByRole('textbox', { name: 'Titel' });
  await title.waitFor();
  if ((await title.inputValue()) !== 'Angebot prüfen') throw new Error(`detail of ${await title.inputValue()}`);
  const token = await serverSession(b.email);
  let unread = null;
  await until(async () => {
    unread = await rest('GET', '/rest/v1/notifications?select=id,kind,payload,read_at&read_at=is.null', token);
    return unread.length === 1;
  }, 'the opened notification to be read').catch(() => {
    throw new Error(`unread on the server: ${JSON.stringify(unread)}`);
  });
  if (unread[0].kind !== 'task_assigned' || unread[0].payload.task_id !== gone) throw new Error(`unread on the server: ${JSON.stringify(unread)}`);
  await bHome.context.close();
  await b.context.close();
  await a.context.close();
});

// Thursday 12 November 2026, 10:00 in Vienna (the profile's zone): the
// fixture account timo@example.at has a meeting that ended just now, one
// running, four more later today (the lunch break marked free, not busy),
// an all-day event (free as well) and one tomorrow.
const CAL_NOW = new Date('2026-11-12T09:00:00Z');

test('next events of a connected calendar and the free slots left in the working day', async (browser) => {
  await backend.restart(['--calendars', CALENDARS]);
  const { context, page } = await signedIn(browser, freshEmail('calendar'), '?view=home');
  // A timed task without duration blocks 30 minutes.
  await dispatch(page, 'task.create', { title: 'Angebot schreiben', due_date: '2026-11-12', due_time: '14:00' });
  await synced(page);
  await page.getByText(/Sobald ein Kalender/).waitFor();
  await page.clock.setFixedTime(CAL_NOW);

  const toggleSettings = () => page.getByRole('button', { name: 'Einstellungen', exact: true }).click();
  await toggleSettings();
  const popupPromise = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Google-Konto hinzufügen' }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  await popup.getByLabel('Konto').fill('timo@example.at');
  await popup.getByRole('button', { name: 'Zulassen' }).click();
  await popup.getByText('Verbunden', { exact: true }).waitFor();
  await popup.close();
  await page.getByText('Google · timo@example.at').waitFor();
  await toggleSettings();

  await page.getByTestId('home-view').waitFor();
  await page.locator('.tk-home-date').getByText('Donnerstag, 12. November', { exact: true }).waitFor();
  const section = page.getByRole('region', { name: 'Nächste Termine' });
  await section.getByRole('button', { name: 'Kalender öffnen' }).waitFor();
  const expected = [
    ['Kundentermin', '09:30 – 10:30 · Arbeit'],
    ['Mittagspause', '12:00 – 13:00 · Arbeit'],
    ['Review', '15:00 – 16:00 · Arbeit'],
  ];
  let shown = null;
  await until(async () => {
    shown = await section
      .locator('.tk-home-event')
      .evaluateAll((rows) => rows.map((r) => [r.querySelector('.tk-home-event-title')?.textContent, r.querySelector('.tk-home-event-time')?.textContent]));
    return JSON.stringify(shown) === JSON.stringify(expected);
  }, 'the next events').catch(() => {
    throw new Error(`next events ${JSON.stringify(shown)}`);
  });
  // Free from the running meeting's end; the task and the busy events cut
  // the day; the free lunch does not; a 30-minute gap counts; first three.
  const free = await section.getByTestId('home-free').textContent();
  if (free !== 'Frei: 10:30 – 14:00 · 14:30 – 15:00 · 16:00 – 17:00') throw new Error(`free slots "${free}"`);
  await context.close();
  await backend.restart();
});

await runSuite(tests);
