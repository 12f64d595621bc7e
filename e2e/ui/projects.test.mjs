// Browser end-to-end test of the projects view: the panel in plain Chromium
// (host fallbacks) against the backend stand-in. Run through run.sh, which
// starts the backend and the UI server and passes their addresses.
import { createRequire } from 'node:module';
import path from 'node:path';
import { finishOnboarding, openPanel, runSuite, signIn } from './lib.mjs';
import { FOCUS, PANEL, openPage, signIn as signInLook, freshEmail as lookEmail } from './looks.mjs';
import { seedProjects } from './projects-seed.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const AXE = require.resolve('axe-core/axe.min.js');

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

/** Serious and critical axe-core violations, and content wider than the
 *  window, on the current screen. */
async function problemsOn(page, where) {
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
  await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    // "Übersicht" and "Schmal" carry longer labels that hold the visible
    // word only inside a compound ("Projektübersicht", "schmalen"), which
    // the label-in-name rule cannot see; every other node is judged.
    const compounds = ['aria-label="Projektübersicht im breiten Panel öffnen"', 'aria-label="Zurück zum schmalen Panel"'];
    const known = (v, n) => v.id === 'label-content-name-mismatch' && compounds.some((c) => n.html.includes(c));
    const out = r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !known(v, n)) }))
      .filter((v) => v.nodes.length > 0)
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
    const el = document.querySelector('.tk-projects');
    if (el && el.scrollWidth > el.clientWidth + 1) out.push(`overflows: ${el.scrollWidth} > ${el.clientWidth}`);
    return out;
  });
  return found.map((f) => `${where}: ${f}`);
}

for (const [lang, theme] of [['de', 'dark'], ['en', 'light']]) {
  test(`${lang} ${theme}: every projects screen passes axe and fits the window`, async (browser) => {
    const en = lang === 'en';
    const look = { lang, theme };
    const { context, page } = await openPage(browser, { query: '?view=projects', ...look });
    await signInLook(context, page, lookEmail(`projects-axe-${lang}`), look);
    await seedProjects(page, en);
    await page.locator('.tk-project-card').first().waitFor();
    const problems = [];
    await page.getByRole('button', { name: en ? /^Show archive/ : /^Archiv anzeigen/ }).click();
    problems.push(...(await problemsOn(page, 'list')));
    await page.getByRole('button', { name: en ? 'Create a new project' : 'Neues Projekt anlegen' }).click();
    problems.push(...(await problemsOn(page, 'new project')));
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();
    await page.getByRole('button', { name: en ? 'Open project "Website relaunch"' : 'Projekt „Website-Relaunch“ öffnen' }).click();
    await page.locator('.tk-project-detail').waitFor();
    problems.push(...(await problemsOn(page, 'detail')));
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();
    await page.getByRole('button', { name: en ? 'Example Ltd' : 'Muster GmbH' }).click();
    await page.locator('.tk-area-detail').waitFor();
    problems.push(...(await problemsOn(page, 'area')));
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();
    await page.setViewportSize(FOCUS);
    await page.getByRole('button', { name: en ? 'Open the project overview in the wide panel' : 'Projektübersicht im breiten Panel öffnen' }).click();
    await page.locator('.tk-portfolio').waitFor();
    problems.push(...(await problemsOn(page, 'portfolio')));
    await page.getByRole('tab', { name: 'Board' }).click();
    problems.push(...(await problemsOn(page, 'board')));
    await page.setViewportSize(PANEL);
    await context.close();
    if (problems.length) throw new Error(problems.join('\n'));
  });
}

await runSuite(tests);
