// Browser end-to-end test of the settings' data and account section against
// the backend stand-in: the export downloads as two-space JSON holding the
// user's tasks and nothing of another user, and the account deletion is
// scheduled through the dialog, read back at the next sign-in and canceled.
// Run through run.sh.
import { randomUUID } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let attempts = 0;

const openSettings = async (page) => {
  await page.getByRole('button', { name: 'Einstellungen' }).click();
  await page.locator('[data-testid="settings-data"]').waitFor();
};
const synced = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
const createTask = async (page, title) => {
  const ok = await page.evaluate(
    ([id, t]) => !!window.__toviraDev.services.data.dispatch('task.create', { id, title: t }),
    [randomUUID(), title],
  );
  if (!ok) throw new Error('task.create was not dispatched');
};

test('export: the saved JSON is indented by two spaces, ends with a line break and holds only the own tasks', async (browser) => {
  const run = `${process.pid}-${++attempts}`;
  // Another user's task must not show up in the export.
  const other = await openPanel(browser, '?view=tasks');
  await signIn(other.context, other.page, `e2e-account-other-${run}@example.org`);
  await finishOnboarding(other.page);
  await createTask(other.page, `Fremd ${run}`);
  await synced(other.page);
  await other.context.close();

  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, `e2e-account-${run}@example.org`);
  await finishOnboarding(page);
  await createTask(page, `Eigene Task ${run}`);
  await synced(page);
  await openSettings(page);
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Daten exportieren' }).click();
  const file = await download;
  const today = new Date().toISOString().slice(0, 10);
  if (file.suggestedFilename() !== `tovira-export-${today}.json`) throw new Error(`file name ${file.suggestedFilename()}`);
  const text = await readFile(await file.path(), 'utf8');
  const data = JSON.parse(text);
  if (text !== `${JSON.stringify(data, null, 2)}\n`) throw new Error('not two-space JSON with a final line break');
  const titles = data.tasks.map((t) => t.title);
  if (JSON.stringify(titles) !== JSON.stringify([`Eigene Task ${run}`])) throw new Error(`tasks ${JSON.stringify(titles)}`);
  if (data.account.email !== `e2e-account-${run}@example.org`) throw new Error(`account ${JSON.stringify(data.account)}`);
  if (text.includes('e2e-account-other')) throw new Error('the other user leaked into the export');
  await page.getByText(`Gespeichert: tovira-export-${today}.json`).waitFor();
  await context.close();
});

test('deletion: scheduled through the dialog, shown at the next sign-in, canceled', async (browser) => {
  const email = `e2e-account-delete-${process.pid}-${++attempts}@example.org`;
  const { context, page } = await openPanel(browser, '?view=tasks');
  await signIn(context, page, email);
  await finishOnboarding(page);
  await openSettings(page);
  await page.getByRole('button', { name: 'Konto löschen …' }).click();
  const dialog = page.getByRole('dialog', { name: 'Konto wirklich löschen?' });
  await dialog.getByText('Exportiere vorher deine Daten, wenn du sie behalten möchtest.').waitFor();
  await dialog.getByRole('button', { name: 'Konto löschen', exact: true }).click();
  await page.getByText(/^Dein Konto wird am .+ gelöscht\.$/).waitFor();

  await context.close();

  // The state comes from the server: a new sign-in elsewhere shows it and cancels it.
  const again = await openPanel(browser, '?view=tasks');
  await signIn(again.context, again.page, email);
  await openSettings(again.page);
  await again.page.getByText(/^Dein Konto wird am .+ gelöscht\.$/).waitFor();
  await again.page.getByRole('button', { name: 'Löschung abbrechen' }).click();
  await again.page.getByRole('button', { name: 'Konto löschen …' }).waitFor();
  await again.context.close();
});

await runSuite(tests);
