// Signs a running Chromium app window in and waits for the tasks, for
// footprint_bench.py: connects over the DevTools port, presses the sign-in
// button, posts the site form in the tab it opens, hands the callback link to
// the page as the host would, waits until the tasks view counts the tasks,
// then disconnects and leaves the browser running.
//
//   node e2e/ui/footprint_chromium.mjs <devtools url> <email> <task count> <limit ms>
// (run in ui/, where playwright-core is installed)
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const [devtools, email, count, limit] = process.argv.slice(2);
const timeout = Number(limit);

const started = Date.now();
const step = (text) => console.log(`+${Date.now() - started}ms ${text}`);
const browser = await chromium.connectOverCDP(devtools);
step('connected');
let code = 1;
try {
  const context = browser.contexts()[0];
  let page = context.pages().find((p) => p.url().startsWith('http'));
  if (!page) page = await context.waitForEvent('page', { timeout });
  page.setDefaultTimeout(timeout);
  await page.waitForLoadState();
  step(`page ${page.url()}`);

  const popupPromise = context.waitForEvent('page', { timeout });
  await page.getByRole('button', { name: /Im Browser anmelden|Sign in with your browser/ }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  step(`sign-in tab ${popup.url()}`);
  await popup.getByLabel(/E-Mail-Adresse|E-mail address/).fill(email);
  const answer = popup.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes('/site/'));
  await popup.getByRole('button', { name: /Weiter|Continue/ }).click().catch(() => {});
  const location = (await answer).headers()['location'];
  if (!location || !location.startsWith('qelt-widget://auth/callback')) throw new Error(`no callback redirect: ${location}`);
  await popup.close().catch(() => {});
  await page.evaluate((u) => window.dispatchEvent(new CustomEvent('tovira:deep-link', { detail: u })), location);
  step('callback handed to the page');

  await page.waitForFunction(
    (n) => {
      const counts = [...document.querySelectorAll('.tk-tab-count')].map((e) => Number(e.textContent));
      return counts.length > 0 && Math.max(...counts) === n;
    },
    Number(count),
    { timeout, polling: 200 },
  );
  step(`the tasks view counts ${count}`);
  code = 0;
} catch (e) {
  console.error(String(e?.stack ?? e));
  const page = browser.contexts()[0]?.pages().find((p) => p.url().startsWith('http'));
  if (page) {
    const text = await page.evaluate(() => document.body?.innerText ?? '').catch(() => '(no page)');
    console.error(`the app window shows: ${text.replace(/\s+/g, ' ').slice(0, 300)}`);
  }
} finally {
  // browser.close() would end a browser reached over CDP (Browser.close);
  // leaving the process drops the DevTools connection alone and the browser
  // runs on.
  process.exit(code);
}
