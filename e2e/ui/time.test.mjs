// Browser end-to-end test of time tracking: two people share a project (the
// membership written into the stand-in's store, as sharing will), each
// tracks time on its tasks in the task detail, the project section shows
// both people's totals, and the CSV report saved through the browser
// fallback of export_save matches the expected lines. Run through run.sh.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { backend, finishOnboarding, openPanel, runSuite, serverSession, signIn } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
const freshEmail = (tag) => `e2e-time-${tag}-${process.pid}-${++emails}@example.org`;
const stateOf = (page) => page.evaluate(() => window.__toviraDev.services.data.getState());

/** Replaces the stand-in with one that keeps its store in `dir`, so the test
 *  can write what the sharing views will write later (a membership). */
async function fileBackend(dir) {
  await backend.stop();
  const log = fs.openSync(process.env.BACKEND_LOG ?? '/dev/null', 'a');
  const port = new URL(backend.url).port;
  const child = spawn(process.env.BACKEND_BIN, ['--port', port, '--data-dir', dir], { stdio: ['ignore', log, log], detached: true });
  fs.closeSync(log);
  child.unref();
  fs.writeFileSync(process.env.BACKEND_PID_FILE, `${child.pid}\n`);
  const end = Date.now() + 20_000;
  while (!(await fetch(`${backend.url}/site/terms`).catch(() => null))) {
    if (Date.now() > end) throw new Error('the file-backed stand-in did not answer');
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Makes `userId` an editor of `projectId` in the stand-in's store. */
function addMember(dir, projectId, userId) {
  const sql =
    `INSERT INTO project_members(project_id,user_id,role,created_at,server_seq)` +
    ` VALUES('${projectId}','${userId}','editor','${new Date().toISOString()}',0);`;
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(dir, 'backend.sqlite3'), sql]);
}

const userIdOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).sub;

/** Waits until every change of the page has reached the server. */
const synced = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);

/** Starts the timer of `title` in its detail (opened from the project
 *  detail), lets it count, stops it, and corrects the entry to `seconds`
 *  ending when it was stopped. */
async function trackInDetail(page, title, seconds) {
  await page.locator('.tk-task-title', { hasText: title }).first().click();
  await page.getByRole('button', { name: `Zeit erfassen für „${title}“` }).click();
  await page.getByRole('status').filter({ hasText: `Zeiterfassung gestartet: „${title}“` }).waitFor();
  const bar = page.getByTestId('timer-bar');
  await bar.getByText(`Läuft: „${title}“`).waitFor();
  await page.waitForFunction(() => document.querySelector('.tk-timer-bar .tk-timer-clock')?.textContent >= '0:00:01');
  await page.getByTestId('task-time').getByRole('button', { name: `Zeiterfassung für „${title}“ stoppen` }).click();
  await page.getByRole('status').filter({ hasText: `Zeiterfassung gestoppt: „${title}“` }).waitFor();
  if ((await bar.count()) !== 0) throw new Error('the timer bar stayed after stopping');
  await page.evaluate(
    ([title, seconds]) => {
      const data = window.__toviraDev.services.data;
      const s = data.getState();
      const task = s.tasks.find((t) => t.title === title);
      const entry = s.timeEntries.find((e) => e.task_id === task.id && e.ended_at !== null);
      const end = Date.parse(entry.ended_at);
      data.dispatch('time.update', { id: entry.id, patch: { started_at: new Date(end - seconds * 1000).toISOString() } });
    },
    [title, seconds],
  );
  await page.getByRole('button', { name: 'Zurück zur Liste' }).click();

}

/** Adds a finished entry of `seconds` on `title` as a correction would. */
const trackedEarlier = (page, title, seconds) =>
  page.evaluate(
    ([title, seconds]) => {
      const data = window.__toviraDev.services.data;
      const task = data.getState().tasks.find((t) => t.title === title);
      const end = Date.now() - 3_600_000;
      const m = data.dispatch('time.start', { task_id: task.id, started_at: new Date(end - seconds * 1000).toISOString() });
      data.dispatch('time.stop', { id: m.entity_ids[0], ended_at: new Date(end).toISOString() });
    },
    [title, seconds],
  );

async function openProject(page, name) {
  await page.getByRole('button', { name: `Projekt „${name}“ öffnen` }).click();
  await page.getByRole('heading', { name }).waitFor();
}

test('two members track time on a shared project; both see both totals; the CSV has the expected lines', async (browser) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovira-time-e2e-'));
  try {
    await fileBackend(dir);
    const emailA = freshEmail('anna');
    const emailB = freshEmail('ben');

    // Anna: a project with three tasks; her name as the profile's display name.
    const a = await openPanel(browser, '?view=projects');
    await signIn(a.context, a.page, emailA);
    await finishOnboarding(a.page);
    await a.page.setViewportSize({ width: 420, height: 900 });
    const projectId = await a.page.evaluate(() => {
      const data = window.__toviraDev.services.data;
      data.updateProfile({ display_name: 'Anna' });
      const p = data.dispatch('project.create', { name: 'Website', color: '#8FA8FF' }).entity_ids[0];
      for (const title of ['Angebot', '=SUM(A1)', 'Bilder; Texte']) data.dispatch('task.create', { title, project_id: p });
      return p;
    });
    await synced(a.page);

    // Ben exists and becomes a member before his first sign-in on the panel.
    const benId = userIdOf(await serverSession(emailB));
    addMember(dir, projectId, benId);

    // Anna tracks 1:30 h earlier on "Angebot" and 3618 s in the detail of "=SUM(A1)".
    await trackedEarlier(a.page, 'Angebot', 5400);
    await openProject(a.page, 'Website');
    await trackInDetail(a.page, '=SUM(A1)', 3618);
    await synced(a.page);

    // Ben: the shared project arrives with his first load; he tracks 30 min
    // on "Angebot" in the detail and 59 s earlier on "Bilder; Texte".
    const b = await openPanel(browser, '?view=projects');
    await signIn(b.context, b.page, emailB);
    await finishOnboarding(b.page);
    await b.page.setViewportSize({ width: 420, height: 900 });
    await b.page.evaluate(() => window.__toviraDev.services.data.updateProfile({ display_name: '@Ben' }));
    await b.page.waitForFunction(() => window.__toviraDev.services.data.getState().tasks.length === 3);
    await trackedEarlier(b.page, 'Bilder; Texte', 59);
    await openProject(b.page, 'Website');
    await trackInDetail(b.page, 'Angebot', 1800);
    await synced(b.page);

    // Each sees everybody's total; the own share beside it.
    const section = (page) => page.getByTestId('project-time');
    const expectSection = async (page, mine) => {
      await section(page).getByText('Gesamt 3:01 h').waitFor();
      await section(page).getByText(`Davon du: ${mine}`).waitFor();
      const rows = await section(page).locator('.tk-time-row').allTextContents();
      const want = ['Angebot2:00 h', '=SUM(A1)1:00 h', 'Bilder; Texte0:00 h'];
      if (JSON.stringify(rows) !== JSON.stringify(want)) throw new Error(`rows ${JSON.stringify(rows)}`);
      if ((await page.getByTestId('project-time-offline').count()) !== 0) throw new Error('shown as offline');
    };
    // Anna reopens the detail, which reads the server's totals again.
    await a.page.getByRole('button', { name: 'Projekte', exact: true }).click();
    await openProject(a.page, 'Website');
    await expectSection(a.page, '2:30 h');
    await expectSection(b.page, '0:30 h');

    // The report, saved through the browser fallback of export_save.
    const download = a.page.waitForEvent('download');
    await section(a.page).getByRole('button', { name: 'CSV exportieren' }).click();
    const file = await download;
    const today = await a.page.evaluate(() => {
      const tz = window.__toviraDev.services.data.getState().profile.timezone;
      return new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' }).format(Date.now());
    });
    if (file.suggestedFilename() !== `zeiterfassung-${today}.csv`) throw new Error(`file name ${file.suggestedFilename()}`);
    const bytes = fs.readFileSync(await file.path());
    const expected = [
      'Task;Person;Minuten;Stunden',
      "'=SUM(A1);Anna;60;1,01",
      "Angebot;'@Ben;30;0,50",
      'Angebot;Anna;90;1,50',
      "\"Bilder; Texte\";'@Ben;1;0,02",
      'Summe;;181;3,02',
    ];
    const want = Buffer.from('\uFEFF' + expected.map((l) => `${l}\r\n`).join(''), 'utf8');
    if (!bytes.equals(want)) throw new Error(`CSV differs:\n${JSON.stringify(bytes.toString('utf8'))}\nwanted\n${JSON.stringify(want.toString('utf8'))}`);
    await section(a.page).getByText(`Gespeichert unter zeiterfassung-${today}.csv`).waitFor();

    await b.context.close();
    await a.context.close();
  } finally {
    // Later suites get the usual in-memory stand-in.
    await backend.restart();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

runSuite(tests);
