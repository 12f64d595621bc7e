// Browser end-to-end test of sharing with two people in plain Chromium
// against the backend stand-in and its SMTP mailbox: run.sh starts the
// mailbox (MAIL_DIR) and the backend with --smtp. The mail is read from the
// mailbox; invitation links reach the page through the deep-link seam.
import { finishOnboarding, linkFromMail, openDeepLink, openPanel, runSuite, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-sharing-${tag}-${process.pid}-${++emails}@example.org`;
const state = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());
const waitState = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 20_000 });

async function person(browser, tag) {
  const email = freshEmail(tag);
  const p = await openPanel(browser, '?view=projects');
  await signIn(p.context, p.page, email);
  await finishOnboarding(p.page);
  await p.page.setViewportSize({ width: 420, height: 900 });
  return { ...p, email, name: email.slice(0, email.indexOf('@')) };
}

test('A invites B by mail as editor; B joins through the link, edits, becomes viewer, is refused, is removed; the link is nothing to a third person', async (browser) => {
  const a = await person(browser, 'a');
  const ids = await a.page.evaluate(() => {
    const d = window.__toviraDev.services.data;
    const project = d.dispatch('project.create', { name: 'Gemeinsam', color: '#8FA8FF' }).entity_ids[0];
    const task = d.dispatch('task.create', { title: 'Erste Aufgabe', project_id: project }).entity_ids[0];
    return { project, task };
  });
  await waitState(a.page, () => window.__toviraDev.services.data.getState().pending === 0);

  // A opens the project and invites B's address as editor (the default role).
  await a.page.getByRole('button', { name: 'Projekt „Gemeinsam“ öffnen' }).click();
  await a.page.getByRole('heading', { name: 'Mitglieder' }).waitFor();
  const b = await person(browser, 'b');
  await a.page.getByPlaceholder('name@beispiel.de').fill(b.email);
  await a.page.getByRole('button', { name: 'Einladen' }).click();
  await a.page.getByText(`Einladung an ${b.email} verschickt.`).waitFor();
  await a.page.locator('.tk-invite-email', { hasText: b.email }).waitFor();

  // B opens the link from the mail; the project and its task arrive.
  const link = await linkFromMail(b.email);
  await openDeepLink(b.page, link);
  await b.page.getByTestId('invite-banner').filter({ hasText: 'Du bist jetzt in „Gemeinsam“.' }).waitFor();
  await waitState(b.page, (id) => window.__toviraDev.services.data.getState().tasks.some((t) => t.id === id), ids.task);
  await b.page.getByRole('heading', { name: 'Gemeinsam' }).waitFor();

  // B edits; A sees it without reloading (realtime).
  await b.page.evaluate((id) => window.__toviraDev.services.data.dispatch('task.update', { id, patch: { title: 'Von B geändert' } }), ids.task);
  await waitState(a.page, (id) => window.__toviraDev.services.data.getState().tasks.some((t) => t.id === id && t.title === 'Von B geändert'), ids.task);
  // The panel reads its lists when shown: A opens the project again and B is a member now.
  await a.page.getByRole('button', { name: 'Projekte' }).first().click();
  await a.page.getByRole('button', { name: 'Projekt „Gemeinsam“ öffnen' }).click();
  await a.page.locator('.tk-member-name', { hasText: b.name }).waitFor();
  if (await a.page.locator('.tk-invite-email', { hasText: b.email }).count()) throw new Error('the accepted invitation is still listed as open');

  // A makes B a viewer; B's next edit is refused and taken back.
  await a.page.getByRole('combobox', { name: `Rolle von ${b.name}` }).click();
  await a.page.getByRole('option', { name: 'Leser:in' }).click();
  await a.page.getByText(`${b.name} ist jetzt Leser:in.`).waitFor();
  await b.page.evaluate((id) => window.__toviraDev.services.data.dispatch('task.update', { id, patch: { title: 'Als Leserin' } }), ids.task);
  await b.page.getByText('Der Server hat eine Änderung abgelehnt. Sie wurde zurückgenommen.').waitFor();
  await waitState(b.page, (id) => window.__toviraDev.services.data.getState().tasks.some((t) => t.id === id && t.title === 'Von B geändert'), ids.task);

  // A removes B; the project leaves B's lists.
  await a.page.getByRole('button', { name: `${b.name} entfernen` }).click();
  await a.page.getByText(`${b.name} entfernen? Zuständigkeiten der Person entfallen.`).waitFor();
  await a.page.getByRole('button', { name: 'Entfernen', exact: true }).click();
  await a.page.getByText(`${b.name} wurde entfernt.`).waitFor();
  await waitState(b.page, (id) => !window.__toviraDev.services.data.getState().projects.some((p) => p.id === id), ids.project);
  if ((await state(b.page)).tasks.some((t) => t.id === ids.task)) throw new Error('the task stayed with B');

  // A third person who got the link: "invalid".
  const c = await person(browser, 'c');
  await openDeepLink(c.page, link);
  await c.page.getByTestId('invite-banner').filter({ hasText: 'Diese Einladung gilt nicht (mehr).' }).waitFor();
  if ((await state(c.page)).projects.some((p) => p.id === ids.project)) throw new Error('the third person got the project');
});

runSuite(tests);
