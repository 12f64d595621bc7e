// Pictures of the calendar view (day and week, the schedule and event
// dialogs) and the integrations section, in both themes and both languages.
// Needs a backend stand-in started with --calendars e2e/ui/fixtures/calendars
// behind UI_URL and its address in BACKEND_URL; writes PNG files to SHOTS_DIR
// (default /tmp/calendar-shots). Prints one line per picture.
import { FOCUS, freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';

const out = picturesDir(process.env.SHOTS_DIR ?? '/tmp/calendar-shots');
const looks = galleryLooks();
// Tuesday 20 October 2026, 11:00 in Berlin: the fixture week.
const NOW = new Date('2026-10-20T09:00:00Z');

const shot = shooter(out);

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const { context, page } = await openPage(browser, { query: '?view=calendar', ...look });
    await signIn(context, page, freshEmail(`calendar-${word}`), look);
    await page.evaluate(() => window.__toviraDev.services.data.updateProfile({ timezone: 'Europe/Berlin' }));
    await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
    // Changes above carry the real time; from here the page lives in the fixture week.
    await page.clock.setFixedTime(NOW);
    const settings = () => page.getByRole('button', { name: en ? 'Settings' : 'Einstellungen' }).click();
    // Connect through the consent page.
    await settings();
    const popupPromise = context.waitForEvent('page');
    await page.getByRole('button', { name: en ? 'Add Google account' : 'Google-Konto hinzufügen' }).click();
    const popup = await popupPromise;
    await popup.waitForLoadState();
    await popup.getByRole('button', { name: en ? 'Allow' : 'Zulassen' }).click();
    await popup.getByText(en ? 'Connected' : 'Verbunden', { exact: true }).waitFor();
    await popup.close();
    await page.getByText('Google · lena@example.at').waitFor({ timeout: 20_000 });
    await page.locator('[data-testid="settings-integrations"]').scrollIntoViewIfNeeded();
    await shot(page, '60-settings-integrations', look);
    await page.getByRole('button', { name: en ? 'Disconnect' : 'Trennen' }).first().click();
    await shot(page, '61-settings-disconnect-dialog', look);
    await page.keyboard.press('Escape');
    await settings();
    await page.evaluate(() =>
      window.__toviraDev.services.data.dispatch('task.create', { title: 'Angebot schreiben', due_date: '2026-10-20', due_time: '14:00', duration_min: 60 }),
    );
    await page.evaluate(() => window.__toviraDev.services.data.dispatch('task.create', { title: 'Rechnung prüfen' }));
    await page.locator('[data-testid="calendar-event"]').first().waitFor();
    await shot(page, '62-calendar-day', look);
    await page.getByRole('button', { name: en ? 'Schedule "Rechnung prüfen"' : '„Rechnung prüfen“ einplanen' }).click();
    await shot(page, '63-calendar-schedule-dialog', look);
    await page.keyboard.press('Escape');
    await page.setViewportSize(FOCUS);
    await page.getByRole('button', { name: en ? 'Week in focus mode' : 'Woche im Fokus-Modus' }).click();
    await page.locator('[data-testid="calendar-column"]').nth(4).waitFor();
    await shot(page, '64-calendar-week', look);
    await page.locator('[data-testid="calendar-event"]').filter({ hasText: 'Abstimmung' }).first().click();
    await shot(page, '65-calendar-event-dialog', look);
    await page.setViewportSize(PANEL);
    await context.close();
  }
} finally {
  await browser.close();
}
