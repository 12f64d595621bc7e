// Browser end-to-end tests of onboarding: brand-new accounts of the backend
// stand-in (no flags set) sign in, walk or skip the introduction, and what
// they chose is what the server keeps. Run through run.sh.
import { runSuite, signIn, TIMEOUT, UI } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-onboarding-${tag}-${process.pid}-${++emails}@example.org`;

/** A panel page in a browser whose system language and zone are given. */
async function open(browser, query, { locale = 'de-DE', timezoneId = 'Europe/Berlin' } = {}) {
  const context = await browser.newContext({ locale, timezoneId });
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  await page.goto(`${UI}${query}`);
  return { context, page };
}

const profileOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState().profile);

async function expectHeading(page, text) {
  await page.locator('.tk-onboarding h2', { hasText: text }).waitFor();
  const focused = await page.evaluate(() => document.activeElement?.id);
  if (focused !== 'tk-onboarding-title') throw new Error(`focus not on the title: ${focused}`);
}

/** Signs the same account in on a fresh page and returns its server profile. */
async function serverProfile(browser, email, opts) {
  const { context, page } = await open(browser, '?view=tasks', opts);
  await signIn(context, page, email);
  const profile = await profileOf(page);
  return { context, page, profile };
}

test('a new account walks the four steps, creates its first task and lands in the panel with it in "Heute"', async (browser) => {
  const email = freshEmail('walk');
  const { context, page } = await open(browser, '?view=tasks', { timezoneId: 'Pacific/Auckland' });
  await signIn(context, page, email);
  if ((await profileOf(page)).onboarding_done !== false) throw new Error('new account already onboarded');
  await page.locator('.tk-panel[data-body="onboarding"]').waitFor();
  await expectHeading(page, 'Sprache und Zeitzone');
  await page.getByText('Schritt 1 von 4').waitFor();
  const zone = await page.getByRole('combobox', { name: 'Zeitzone' }).textContent();
  if (zone.trim() !== 'Pacific/Auckland') throw new Error(`zone shown: ${zone}`);
  await page.getByRole('button', { name: 'Weiter' }).click();
  await expectHeading(page, 'Dock und Tastenkürzel');
  await page.getByText('Strg+Alt+Leertaste öffnet und schließt das Panel von überall.').waitFor();
  await page.getByRole('radio', { name: 'Links' }).check();
  await page.getByRole('button', { name: 'Weiter' }).click();
  await expectHeading(page, 'Datenschutz');
  await page.getByRole('button', { name: 'Weiter' }).click();
  await expectHeading(page, 'Deine erste Task');
  await page.getByRole('button', { name: 'Fertig' }).waitFor();
  await page.getByRole('textbox', { name: 'Titel der Task' }).fill('Angebot an Lena schicken');
  await page.getByRole('button', { name: 'Anlegen und loslegen' }).click();

  await page.locator('[data-testid="onboarding-finished"]', { hasText: 'Fertig! Tovira bleibt am Bildschirmrand: Klick aufs Dock oder drück Strg+Alt+Leertaste.' }).waitFor();
  await page.locator('.tk-tasks-view').waitFor();
  await page.getByRole('tab', { name: /Heute/, selected: true }).waitFor();
  await page.locator('.tk-tasks-view', { hasText: 'Angebot an Lena schicken' }).waitFor();
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);

  // The server holds the choices and the task, due today in the chosen zone.
  const again = await serverProfile(browser, email);
  const p = again.profile;
  if (!(p.onboarding_done === true && p.timezone === 'Pacific/Auckland' && p.dock_side === 'left' && p.locale === 'de' && p.analytics_opt_in === false)) {
    throw new Error(`profile: ${JSON.stringify(p)}`);
  }
  const today = new Intl.DateTimeFormat('en-CA', { timeZone: 'Pacific/Auckland', year: 'numeric', month: '2-digit', day: '2-digit' }).format(Date.now());
  // The second device is ready once the profile has arrived; the pull of
  // the tasks may still be on its way.
  await again.page
    .waitForFunction((t) => (window.__toviraDev.services.data.getState().tasks ?? []).some((x) => x.title === t), 'Angebot an Lena schicken', { timeout: 20_000 })
    .catch(() => {});
  const tasks = await again.page.evaluate(() => window.__toviraDev.services.data.getState().tasks);
  const task = tasks.find((t) => t.title === 'Angebot an Lena schicken');
  if (!task || task.due_date !== today) throw new Error(`task: ${JSON.stringify(task)}, today ${today}`);
  if ((await again.page.locator('.tk-panel').getAttribute('data-body')) === 'onboarding') throw new Error('onboarding shown again');
  await again.context.close();
  await context.close();
});

test('skipping on the first step stores the system language and time zone with analytics off', async (browser) => {
  const email = freshEmail('skip');
  const system = { locale: 'en-US', timezoneId: 'Asia/Tokyo' };
  const { context, page } = await open(browser, '?view=tasks', system);
  await signIn(context, page, email);
  await expectHeading(page, 'Language and time zone');
  await page.getByRole('button', { name: 'Skip' }).click();
  await page.locator('.tk-tasks-view').waitFor();
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  const again = await serverProfile(browser, email, system);
  const p = again.profile;
  if (!(p.onboarding_done === true && p.timezone === 'Asia/Tokyo' && p.analytics_opt_in === false && p.locale === 'en')) {
    throw new Error(`profile: ${JSON.stringify(p)}`);
  }
  await again.context.close();
  await context.close();
});

await runSuite(tests);
