// Browser end-to-end test of two-factor sign-in against the backend
// stand-in: set up in settings with a code computed from the shown key,
// asked for at the next sign-in, and switched off again. Run through run.sh.
import { spawnSync } from 'node:child_process';
import { finishOnboarding, openPanel, runSuite, signIn, signInUntilCallback } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let attempts = 0;
let email = '';

/**
 * The current one-time code of a base32 key, from oathtool (Debian package
 * oathtool, installed by scripts/deps.sh): a code from an independent
 * implementation, not from one written beside the code under test.
 */
function totp(base32) {
  const run = spawnSync('oathtool', ['--totp', '-b', base32], { encoding: 'utf8' });
  if (run.error?.code === 'ENOENT') {
    throw new Error('oathtool is missing: install the Debian package "oathtool" (scripts/deps.sh)');
  }
  const code = (run.stdout ?? '').trim();
  if (run.status !== 0 || !/^\d{6}$/.test(code)) {
    throw new Error(`oathtool --totp -b failed (status ${run.status}): ${(run.stderr ?? '').trim() || code}`);
  }
  return code;
}

const openSettings = async (page) => {
  await page.getByRole('button', { name: 'Einstellungen' }).click();
  await page.locator('[data-testid="settings-two-factor"]').waitFor();
};
const signOut = async (page) => {
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
  await page.getByRole('button', { name: 'Abmelden' }).click();
  await page.locator('[data-testid="gate-signed-out"]').waitFor();
};

test('second factor: set up with a code from the shown key, asked for at the next sign-in, switched off', async (browser) => {
  email = `e2e-twofactor-${process.pid}-${++attempts}@example.org`;
  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, email);
  await finishOnboarding(page);
  await openSettings(page);
  await page.getByRole('button', { name: 'Einrichten' }).click();
  await page.getByRole('img', { name: 'QR-Code für die Authenticator-App' }).waitFor();
  const key = (await page.getByTestId('two-factor-key').textContent()).trim();
  await page.getByRole('textbox', { name: 'Code' }).fill(totp(key));
  await page.getByRole('button', { name: 'Aktivieren' }).click();
  await page.getByText('Aktiv', { exact: true }).waitFor();
  await signOut(page);

  // The next sign-in asks for the code.
  await signInUntilCallback(context, page, email);
  await page.locator('[data-testid="gate-mfa"]').waitFor();
  await page.locator('[data-testid="gate-mfa"] input').fill(totp(key));
  await page.getByRole('button', { name: 'Bestätigen' }).click();
  await page.waitForFunction(() => window.__toviraDev.services.data.getState().status === 'ready');
  await openSettings(page);
  await page.getByText('Aktiv', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Ausschalten' }).click();
  await page.getByRole('button', { name: 'Einrichten' }).waitFor();
  await signOut(page);

  // Off again: no code asked for.
  await signIn(context, page, email);
  await context.close();
});

await runSuite(tests);
