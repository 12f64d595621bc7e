// Browser end-to-end test of calendar connections and the calendar view
// against the backend stand-in, which reads its provider accounts from the
// iCalendar files in fixtures/calendars. After sign-in (whose changes must
// carry the real time) the page's clock is fixed in the week before summer
// time ends (25 October 2026 in Vienna), so a weekly 10:00 meeting is seen
// on both sides of the change. Run through run.sh.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { backend, finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const CALENDARS = path.join(here, 'fixtures', 'calendars');
// Tuesday 20 October 2026, 09:00 in Vienna.
const NOW = new Date('2026-10-20T07:00:00Z');

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const toggleSettings = (page) => page.getByRole('button', { name: /^(Einstellungen|Settings)$/ }).click();
const column = (page, date) => page.locator(`[data-testid="calendar-column"][data-date="${date}"]`);

test('connect a Google account, see its recurring meeting across the end of summer time, hide a calendar, schedule by drag and drop, undo, disconnect', async (browser) => {
  await backend.restart(['--calendars', CALENDARS]);
  const { context, page } = await openPanel(browser, '?view=calendar');
  await signIn(context, page, `e2e-calendar-${process.pid}@example.org`);
  await finishOnboarding(page);
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  await page.locator('[data-testid="calendar"]').waitFor();
  await page.clock.setFixedTime(NOW);
  await page.getByText(/Verbinde einen Kalender/).waitFor();

  // Connect through the stand-in's consent page; polling picks the account up.
  await toggleSettings(page);
  const popupPromise = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Google-Konto hinzufügen' }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  if (!popup.url().startsWith(`${backend.url}/site/connect/google?state=`)) throw new Error(`consent page at ${popup.url()}`);
  await popup.getByRole('button', { name: 'Zulassen' }).click();
  await popup.getByText('Verbunden', { exact: true }).waitFor();
  await popup.close();
  await page.getByText('Google · lena@example.at').waitFor({ timeout: 20_000 });
  await toggleSettings(page);

  // The week view (focus mode): the meeting at 10:00 before and after the change.
  await page.getByRole('button', { name: 'Woche im Fokus-Modus' }).click();
  await page.getByTestId('calendar-title').getByText(/^Woche 43/).waitFor();
  await column(page, '2026-10-21').getByRole('button', { name: 'Termin Abstimmung, 10:00 – 10:30' }).waitFor();
  await column(page, '2026-10-20').getByRole('button', { name: 'Termin Mittagessen, 12:00 – 13:00' }).waitFor();
  await page.getByRole('button', { name: 'Nächste Woche' }).click();
  await column(page, '2026-10-28').getByRole('button', { name: 'Termin Abstimmung, 10:00 – 10:30' }).waitFor();
  const starts = await page.evaluate(() =>
    window.__toviraDev.services.data.getState().events.filter((e) => e.title === 'Abstimmung').map((e) => e.starts_at).slice(0, 3),
  );
  if (starts.join() !== '2026-10-14T08:00:00.000Z,2026-10-21T08:00:00.000Z,2026-10-28T09:00:00.000Z') throw new Error(`meeting instants ${starts}`);
  await page.getByRole('button', { name: 'Heute' }).click();

  // Event details: outside text stays text; the meeting link is offered.
  await column(page, '2026-10-21').getByRole('button', { name: 'Termin Abstimmung, 10:00 – 10:30' }).click();
  await page.getByTestId('event-details').getByText('Raum <b>4</b>').waitFor();
  await page.getByRole('button', { name: 'Meeting öffnen' }).waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Schließen' }).click();

  // Hiding the private calendar takes its events away.
  await toggleSettings(page);
  // The box follows the selection the backend confirmed (an online action),
  // so it turns off only after the round trip: click, then wait for the state.
  await page.getByRole('checkbox', { name: 'Privat' }).click();
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().connections[0]?.calendar_selection?.private === false);
  await page.getByRole('checkbox', { name: 'Privat', checked: false }).waitFor();
  await toggleSettings(page);
  await column(page, '2026-10-21').getByRole('button', { name: /Termin Abstimmung/ }).waitFor();
  if ((await page.getByRole('button', { name: /Termin Mittagessen/ }).count()) !== 0) throw new Error('hidden calendar still shown');

  // A task dragged into a free slot gets that day and time; Ctrl+Z takes it back.
  await page.evaluate(() => window.__toviraDev.services.data.dispatch('task.create', { title: 'E2E-Bericht' }));
  const chip = page.getByRole('button', { name: '„E2E-Bericht“ einplanen' });
  await chip.waitFor();
  const target = column(page, '2026-10-22');
  const box = await target.boundingBox();
  // The range is 08:00 to 18:00: 14:05 lies 6 1/12 hours down.
  await chip.dragTo(target, { targetPosition: { x: box.width / 2, y: (box.height * (6 + 5 / 60)) / 10 } });
  await target.getByRole('button', { name: 'Task E2E-Bericht, 14:00 – 14:30' }).waitFor();
  const due = await page.evaluate(() => {
    const t = window.__toviraDev.services.data.getState().tasks.find((x) => x.title === 'E2E-Bericht');
    return `${t.due_date} ${t.due_time} ${t.duration_min}`;
  });
  if (due !== '2026-10-22 14:00 30') throw new Error(`scheduled as ${due}`);
  await page.getByTestId('calendar-title').click();
  await page.keyboard.press('Control+z');
  await chip.waitFor();
  if ((await target.getByRole('button', { name: /Task E2E-Bericht/ }).count()) !== 0) throw new Error('undo left the block');

  // Disconnecting takes the account's events away.
  await toggleSettings(page);
  await page.getByRole('button', { name: 'Trennen' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Trennen' }).click();
  await page.getByText('Das Konto ist getrennt.').waitFor();
  await toggleSettings(page);
  await page.getByText(/Verbinde einen Kalender/).waitFor();
  if ((await page.getByTestId('calendar-event').count()) !== 0) throw new Error('events stayed after disconnecting');
  await context.close();
  await backend.restart();
});

await runSuite(tests);
