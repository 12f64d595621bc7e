// Browser end-to-end tests of the settings screen against the backend
// stand-in: each change round-trips through the server, seen by a second
// sign-in of the same account on a fresh page. Run through run.sh.
import { finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-settings-${tag}-${process.pid}-${++emails}@example.org`;

const profileOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState().profile);
const settled = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);

async function openSettings(browser, email) {
  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, email);
  await finishOnboarding(page);
  await page.locator('.tk-tasks-view').waitFor();
  await page.getByRole('button', { name: /^(Einstellungen|Settings)$/ }).click();
  await page.locator('[data-testid="settings"]').waitFor();
  return { context, page };
}

/** The same account signed in on a fresh page: what the server kept. */
async function serverProfile(browser, email) {
  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, email);
  const profile = await profileOf(page);
  await context.close();
  return profile;
}

test('dock side, theme, language and time zone reach the server and come back on the next sign-in', async (browser) => {
  const email = freshEmail('round');
  const { context, page } = await openSettings(browser, email);

  await page.getByRole('radio', { name: 'Links' }).check();
  await page.locator('.tk-panel[data-side="left"]').waitFor();

  const theme = page.getByRole('switch', { name: 'Heller Modus' });
  const before = await page.evaluate(() => document.documentElement.dataset.theme);
  await theme.click();
  const after = before === 'light' ? 'dark' : 'light';
  await page.waitForFunction((t) => document.documentElement.dataset.theme === t && localStorage.getItem('task.theme') === t, after);

  await page.getByRole('combobox', { name: 'Zeitzone' }).click();
  await page.getByRole('option', { name: 'America/New York' }).click();

  await page.getByRole('radio', { name: 'Englisch' }).check();
  await page.getByRole('heading', { name: 'Language and time zone' }).waitFor();
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await settled(page);
  await context.close();

  const p = await serverProfile(browser, email);
  if (!(p.dock_side === 'left' && p.settings?.theme === after && p.locale === 'en' && p.timezone === 'America/New_York')) {
    throw new Error(`profile: ${JSON.stringify(p)}`);
  }
});

test('a new sign-in applies the stored settings: language, theme and dock side follow the profile', async (browser) => {
  const email = freshEmail('apply');
  const { context, page } = await openSettings(browser, email);
  await page.getByRole('radio', { name: 'Englisch' }).check();
  await page.getByRole('switch', { name: 'Light mode' }).click();
  await page.getByRole('radio', { name: 'Left' }).check();
  await settled(page);
  await context.close();

  const again = await openPanel(browser, '?view=tasks');
  await signIn(again.context, again.page, email);
  await again.page.waitForFunction(() => document.documentElement.lang === 'en');
  const theme = await again.page.evaluate(() => document.documentElement.dataset.theme);
  const stored = (await profileOf(again.page)).settings.theme;
  if (theme !== stored) throw new Error(`theme ${theme}, profile ${stored}`);
  await again.page.locator('.tk-panel[data-side="left"]').waitFor();
  await again.context.close();
});

await runSuite(tests);
