// Browser end-to-end tests: the panel in a plain Chromium page (host
// fallbacks), the backend stand-in behind it. Run through run.sh, which
// starts the backend and the UI server and passes their addresses.
import { backend, finishOnboarding, openPanel, rest, runSuite, serverSession, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });


const title = (page) => page.getByTestId('panel-title');

async function expectText(locator, text) {
  await locator.filter({ hasText: text }).first().waitFor({ state: 'visible' });
}

test('first start shows "Willkommen bei Tovira"', async (browser) => {
  const { context, page } = await openPanel(browser);
  await expectText(title(page), 'Willkommen bei Tovira');
  await expectText(page.getByTestId('gate-signed-out'), 'Tovira sitzt ab jetzt am Bildschirmrand');
  await context.close();
});

test('switching the language switches the texts', async (browser) => {
  const { context, page } = await openPanel(browser);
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
  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, 'e2e-signin@example.org');
  await expectText(title(page), 'Willkommen'); // a new user's onboarding comes first
  await finishOnboarding(page);
  await expectText(title(page), 'Tasks');
  await page.locator('.tk-tasks-view').waitFor();
  await context.close();
});

test('tasks made offline reach the server exactly once after the session was revoked and the user signed in again', async (browser) => {
  const email = `e2e-revoked-${process.pid}-${Date.now()}@example.org`;
  const { context, page } = await openPanel(browser);
  await signIn(context, page, email);
  await finishOnboarding(page);
  await expectText(title(page), 'Home');
  const data = (fn, arg) => page.evaluate(fn, arg);
  // Onboarding's own writes (the profile) go out first; counting starts
  // from an empty outbox.
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  await context.setOffline(true);
  const titles = ['Offline eins', 'Offline zwei', 'Offline drei'];
  for (const t of titles) await data((t) => window.__toviraDev.services.data.dispatch('task.create', { title: t }), t);
  await page.waitForFunction((n) => window.__toviraDev.services.data.getState().pending === n, titles.length);
  // The user signs out everywhere from another device meanwhile.
  await rest('POST', '/auth/v1/logout?scope=global', await serverSession(email), {});
  await context.setOffline(false);
  // What a restart of the program does first: the stored session is tried,
  // and the server refuses it. The unsent tasks stay.
  await data(() => window.__toviraDev.services.auth.restore());
  await page.getByRole('button', { name: 'Im Browser anmelden' }).waitFor();
  await signIn(context, page, email);
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  const rows = await rest('GET', '/rest/v1/tasks?select=id,title,deleted_at', await serverSession(email));
  for (const t of titles) {
    const found = rows.filter((r) => r.title === t && r.deleted_at === null);
    if (found.length !== 1) throw new Error(`"${t}" is ${found.length} times on the server: ${JSON.stringify(rows)}`);
  }
  await context.close();
});

test('offline banner with the pending count when the backend goes away', async (browser) => {
  const { context, page } = await openPanel(browser);
  await signIn(context, page, 'e2e-offline@example.org');
  await finishOnboarding(page);
  await expectText(title(page), 'Home');
  // Gone for good before the change is made: a stand-in that is only
  // stopping may still take the push, and nothing would wait.
  await backend.stop();
  await page.evaluate(() => window.__toviraDev.services.data.dispatch('task.create', { title: 'Offline angelegt' }));
  const banner = page.getByTestId('offline-banner');
  await expectText(banner, 'Offline – du kannst weiterarbeiten');
  await page.waitForFunction(() => /Änderung(en)? wart/.test(document.querySelector('[data-testid="offline-banner"]')?.textContent ?? ''));
  const text = await banner.textContent();
  if (!/ · [1-9]\d* Änderung(en)? wart/.test(text ?? '')) throw new Error(`banner without pending count: ${text}`);
  await context.close();
});

await runSuite(tests);
