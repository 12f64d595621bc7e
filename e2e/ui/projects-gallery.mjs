// Pictures of the projects view (list, new-project form, project detail,
// area detail, overview portfolio and board) in both themes and both
// languages. Run with gallery.sh's environment (UI_URL); writes PNG files to
// GALLERY_DIR (default docs/gallery). Prints one line per picture.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { FOCUS, PANEL, freshEmail, launch, openPage, signIn } from './looks.mjs';

const out = process.env.GALLERY_DIR ?? path.resolve(process.cwd(), '../docs/gallery');
mkdirSync(out, { recursive: true });
const looks = (process.env.GALLERY_LOOKS ?? 'de-dark en-dark de-light en-light').split(/\s+/).filter(Boolean);

async function shot(page, name, look) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(260);
  const file = path.join(out, `${name}-${look.lang}-${look.theme}.png`);
  await page.screenshot({ path: file });
  console.log(`shot ${path.basename(file)}`);
}

/** Projects, an area, milestones and tasks around the profile's today. */
async function seedProjects(page, en) {
  return page.evaluate((en) => {
    const data = window.__toviraDev.services.data;
    const state = data.getState();
    const tz = state.profile.timezone;
    const f = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' });
    const today = f.format(Date.now());
    const day = (n) => new Date(Date.parse(`${today}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
    const must = (a, i) => {
      const m = data.dispatch(a, i);
      if (!m) throw new Error(`${a} refused`);
      return m.entity_ids[0];
    };
    const area = must('client.create', { name: en ? 'Example Ltd' : 'Muster GmbH', color: '#8FA8FF', sort_key: 'a1' });
    must('client.create', { name: en ? 'Home' : 'Privat', color: '#5CCB8A', sort_key: 'a2' });
    const web = must('project.create', {
      name: en ? 'Website relaunch' : 'Website-Relaunch', color: '#F07167', target_date: day(40), template_key: 'client',
      tasks: (en ? ['Kick-off', 'Requirements', 'Quote', 'Access'] : ['Kick-off', 'Anforderungen', 'Angebot', 'Zugänge']).map((title) => ({ title })),
      milestones: [{ title: en ? 'Quote accepted' : 'Angebot angenommen', due_date: day(12) }, { title: en ? 'Sign-off' : 'Abnahme', due_date: day(40) }],
    });
    must('project.assign_client', { id: web, client_id: area });
    const tasks = data.getState().tasks.filter((t) => t.project_id === web);
    must('task.complete', { id: tasks[0].id });
    must('task.update', { id: tasks[1].id, patch: { status: 'doing', due_date: day(-3) } });
    must('task.update', { id: tasks[2].id, patch: { due_date: day(2) } });
    const launch = must('project.create', { name: en ? 'App launch' : 'App-Launch', color: '#C49BF2', target_date: day(5) });
    must('task.create', { title: en ? 'Store texts' : 'Store-Texte', project_id: launch, due_date: day(1) });
    const move = must('project.create', { name: en ? 'Moving house' : 'Umzug', color: '#5CCB8A', target_date: day(75) });
    must('task.create', { title: en ? 'Book the van' : 'Transporter buchen', project_id: move });
    must('task.complete', { id: must('task.create', { title: en ? 'Notice given' : 'Kündigung', project_id: move }) });
    const old = must('project.create', { name: en ? 'Tax 2025' : 'Steuer 2025', color: '#F0B44C' });
    must('project.archive', { id: old, archived: true });
    return { web };
  }, en);
}

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const { context, page } = await openPage(browser, { query: '?view=projects', ...look });
    await signIn(context, page, freshEmail(`projects-${word}`), look);
    await seedProjects(page, en);
    await page.locator('.tk-projects').waitFor();
    await page.getByRole('button', { name: en ? /^Show archive/ : /^Archiv anzeigen/ }).click();
    await shot(page, '30-projects-list', look);

    await page.getByRole('button', { name: en ? 'Create a new project' : 'Neues Projekt anlegen' }).click();
    await page.getByRole('radio', { name: en ? /Client project/ : /Kundenprojekt/ }).check();
    await page.getByRole('textbox').first().fill(en ? 'Brand refresh' : 'Markenauftritt');
    await shot(page, '31-projects-new', look);
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();

    await page.getByRole('button', { name: en ? 'Open project "Website relaunch"' : 'Projekt „Website-Relaunch“ öffnen' }).click();
    await page.locator('.tk-project-detail').waitFor();
    await page.setViewportSize({ width: PANEL.width, height: 1100 });
    await shot(page, '32-projects-detail', look);
    await page.setViewportSize(PANEL);
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();

    await page.getByRole('button', { name: en ? 'Example Ltd' : 'Muster GmbH' }).click();
    await page.locator('.tk-area-detail').waitFor();
    await shot(page, '33-projects-area', look);
    await page.getByRole('button', { name: en ? 'Projects' : 'Projekte' }).click();

    await page.setViewportSize(FOCUS);
    await page.getByRole('button', { name: en ? 'Open the project overview in the wide panel' : 'Projektübersicht im breiten Panel öffnen' }).click();
    await page.locator('.tk-portfolio').waitFor();
    await shot(page, '34-projects-portfolio', look);
    await page.getByRole('tab', { name: 'Board' }).click();
    await page.locator('.tk-board').waitFor();
    await shot(page, '35-projects-board', look);
    await context.close();
  }
} finally {
  await browser.close();
}
