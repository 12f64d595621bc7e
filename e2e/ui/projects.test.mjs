// Browser end-to-end test of the projects view: the panel in plain Chromium
// (host fallbacks) against the backend stand-in. Run through run.sh, which
// starts the backend and the UI server and passes their addresses.
import { finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-projects-${tag}-${process.pid}-${++emails}@example.org`;
const stateOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());

test('create a project from the client template, open it, add a task, move it on the board; the server has it', async (browser) => {
  const email = freshEmail('template');
  const { context, page } = await openPanel(browser, '?view=projects');
  await signIn(context, page, email);
  await finishOnboarding(page);
  await page.setViewportSize({ width: 420, height: 900 });

  await page.getByRole('button', { name: 'Neues Projekt anlegen' }).click();
  await page.getByPlaceholder('z. B. Website-Relaunch').fill('Relaunch');
  await page.locator('.tk-projects-fieldset .tk-pill').first().click();
  await page.getByRole('radio', { name: /Kundenprojekt/ }).check();
  await page.getByText('4 Start-Tasks').waitFor();
  await page.getByRole('button', { name: 'Projekt anlegen' }).click();

  // The detail opens with the template's tasks and milestones.
  await page.getByRole('heading', { name: 'Relaunch' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'Projekt „Relaunch“ angelegt' }).waitFor();
  for (const title of ['Kick-off', 'Anforderungen', 'Angebot', 'Zugänge']) await page.locator('.tk-task-title', { hasText: title }).waitFor();
  const state = await stateOf(page);
  const project = state.projects.find((p) => p.name === 'Relaunch');
  const milestones = state.milestones.filter((m) => m.project_id === project.id).map((m) => [m.title, m.due_date]);
  if (JSON.stringify(milestones) !== JSON.stringify([['Angebot angenommen', null], ['Abnahme', project.target_date]]) || !project.target_date)
    throw new Error(`wrong milestones ${JSON.stringify(milestones)} for ${project.target_date}`);

  const add = page.getByRole('textbox', { name: 'Neue Task in „Relaunch“' });
  await add.fill('Design');
  await add.press('Enter');
  await page.locator('.tk-task-title', { hasText: 'Design' }).waitFor();
  await page.getByText('5 offen').waitFor();

  // The board in focus mode: drag "Design" to "In Arbeit", then the button to "Erledigt".
  await page.getByRole('button', { name: 'Projekte' }).click();
  await page.setViewportSize({ width: 960, height: 720 });
  await page.getByRole('button', { name: 'Projektübersicht im breiten Panel öffnen' }).click();
  await page.getByRole('button', { name: '„Relaunch“ im Board öffnen' }).click();
  const column = (name) => page.getByRole('region', { name, exact: true });
  const card = column('Offen').locator('.tk-board-card', { hasText: 'Design' });
  await card.dragTo(column('In Arbeit'));
  await column('In Arbeit').locator('.tk-board-card', { hasText: 'Design' }).waitFor();
  await page.getByRole('button', { name: '„Design“ nach „Erledigt“ verschieben' }).click();
  await column('Erledigt').locator('.tk-board-card', { hasText: 'Design' }).waitFor();
  await page.getByRole('status').filter({ hasText: '„Design“ nach „Erledigt“ verschoben' }).waitFor();

  // A second device of the same user receives the done task from the server.
  const other = await openPanel(browser, '?view=projects');
  await signIn(other.context, other.page, email);
  await other.page.waitForFunction(
    () => window.__toviraDev.services.data.getState().tasks.some((t) => t.title === 'Design' && t.status === 'done'),
    null,
    { timeout: 20_000 },
  );
  await other.context.close();
  await context.close();
});

await runSuite(tests);
