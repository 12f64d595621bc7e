// Browser end-to-end tests of the settings screen against the backend
// stand-in: each change round-trips through the server, seen by a second
// sign-in of the same account on a fresh page. Run through run.sh.
import { createRequire } from 'node:module';
import path from 'node:path';
import { finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';
import { freshEmail as lookEmail, openPage, signIn as lookSignIn } from './looks.mjs';

/** axe-core's script (AXE_CORE names another copy), or null where the
 *  dev dependency is not installed. */
const AXE = (() => {
  if (process.env.AXE_CORE) return process.env.AXE_CORE;
  try {
    return createRequire(path.join(process.cwd(), 'package.json')).resolve('axe-core/axe.min.js');
  } catch {
    console.log('axe-core missing: accessibility checks of settings and onboarding not run');
    return null;
  }
})();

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

/** Serious and critical axe-core violations on the page. */
async function axe(page, where) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
  await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found.map((f) => `${where}: ${f}`);
}

for (const look of AXE ? [{ lang: 'de', theme: 'dark' }, { lang: 'en', theme: 'light' }] : []) {
  test(`${look.lang} ${look.theme}: axe finds nothing serious in settings, the two-factor set-up and every onboarding step`, async (browser) => {
    const en = look.lang === 'en';
    const { context, page } = await openPage(browser, { query: '?view=tasks', ...look });
    await lookSignIn(context, page, lookEmail(`settings-axe-${look.lang}-${look.theme}`), look);
    await page.getByRole('button', { name: en ? 'Settings' : 'Einstellungen' }).click();
    await page.locator('[data-testid="settings-hotkeys"]').waitFor();
    const problems = await axe(page, 'settings');
    await page.getByRole('button', { name: en ? 'Set up' : 'Einrichten' }).click();
    await page.locator('[data-testid="two-factor-key"]').waitFor();
    problems.push(...(await axe(page, 'two-factor set-up')));
    await page.getByRole('button', { name: en ? 'Show the introduction again' : 'Einführung erneut ansehen' }).click();
    for (let step = 1; step <= 4; step++) {
      await page.locator('.tk-onboarding').waitFor();
      problems.push(...(await axe(page, `onboarding step ${step}`)));
      if (step < 4) await page.getByRole('button', { name: en ? 'Next' : 'Weiter' }).click();
    }
    if (problems.length) throw new Error(problems.join('; '));
    await context.close();
  });
}

await runSuite(tests);
