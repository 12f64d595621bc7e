// Browser end-to-end tests: the panel in a plain Chromium page (host
// fallbacks), the backend stand-in behind it. Run through run.sh, which
// starts the backend and the UI server and passes their addresses.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const UI = process.env.UI_URL;
const BACKEND_PID = Number(process.env.BACKEND_PID);
const TIMEOUT = 20_000;

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

async function panel(browser, query = '') {
  const context = await browser.newContext({ locale: 'de-DE' });
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  await page.goto(`${UI}${query}`);
  return { context, page };
}

const title = (page) => page.getByTestId('panel-title');

async function expectText(locator, text) {
  await locator.filter({ hasText: text }).first().waitFor({ state: 'visible' });
}

/** Signs in through the site form: the page opens the login page in a new
 * tab, the form answers with a redirect to the callback deep link, and the
 * test hands that link to the page as the host would. */
async function signIn(context, page, email) {
  const popupPromise = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Im Browser anmelden' }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  await popup.getByLabel(/E-Mail-Adresse|E-mail address/).fill(email);
  const answer = popup.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes('/site/'));
  await popup.getByRole('button', { name: /Weiter|Continue/ }).click().catch(() => {});
  const location = (await answer).headers()['location'];
  if (!location || !location.startsWith('qelt-widget://auth/callback')) throw new Error(`no callback redirect: ${location}`);
  await popup.close().catch(() => {});
  await page.evaluate((url) => window.dispatchEvent(new CustomEvent('tovira:deep-link', { detail: url })), location);
}

test('first start shows "Willkommen bei Tovira"', async (browser) => {
  const { context, page } = await panel(browser);
  await expectText(title(page), 'Willkommen bei Tovira');
  await expectText(page.getByTestId('gate-signed-out'), 'Tovira sitzt ab jetzt am Bildschirmrand');
  await context.close();
});

test('switching the language switches the texts', async (browser) => {
  const { context, page } = await panel(browser);
  await expectText(title(page), 'Willkommen bei Tovira');
  await page.getByRole('button', { name: 'Einstellungen' }).click();
  await expectText(title(page), 'Einstellungen');
  await page.getByRole('radio', { name: 'Englisch' }).check();
  await expectText(title(page), 'Settings');
  await page.getByRole('button', { name: 'Settings' }).click();
  await expectText(title(page), 'Welcome to Tovira');
  await expectText(page.getByRole('button', { name: 'Sign in with your browser' }), 'Sign in');
  if ((await page.evaluate(() => document.documentElement.lang)) !== 'en') throw new Error('lang attribute not switched');
  await context.close();
});

test('sign-in through the site form completes and the panel shows the views', async (browser) => {
  const { context, page } = await panel(browser, '?view=tasks');
  await signIn(context, page, 'e2e-signin@example.org');
  await expectText(title(page), 'Willkommen'); // a new user's onboarding comes first
  await page.evaluate(() => window.__toviraDev.services.data.updateProfile({ onboarding_done: true }));
  await expectText(title(page), 'Tasks');
  await page.locator('.tk-tasks-view').waitFor();
  await context.close();
});

test('offline banner with the pending count when the backend goes away', async (browser) => {
  const { context, page } = await panel(browser);
  await signIn(context, page, 'e2e-offline@example.org');
  await page.evaluate(() => window.__toviraDev.services.data.updateProfile({ onboarding_done: true }));
  await expectText(title(page), 'Home');
  process.kill(BACKEND_PID, 'SIGTERM');
  await page.evaluate(() => window.__toviraDev.services.data.dispatch('task.create', { title: 'Offline angelegt' }));
  const banner = page.getByTestId('offline-banner');
  await expectText(banner, 'Offline – du kannst weiterarbeiten');
  await page.waitForFunction(() => /Änderung(en)? wart/.test(document.querySelector('[data-testid="offline-banner"]')?.textContent ?? ''));
  const text = await banner.textContent();
  if (!/ · [1-9]\d* Änderung(en)? wart/.test(text ?? '')) throw new Error(`banner without pending count: ${text}`);
  await context.close();
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
let passed = 0;
let failed = 0;
try {
  for (const t of tests) {
    try {
      await t.fn(browser);
      passed++;
      console.log(`ok   ${t.name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${t.name}\n     ${String(e?.stack ?? e).split('\n').slice(0, 6).join('\n     ')}`);
    }
  }
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
