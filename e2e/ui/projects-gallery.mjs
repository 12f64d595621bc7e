// Pictures of the projects view (list, new-project form, project detail,
// area detail, overview portfolio and board) in both themes and both
// languages. Run with gallery.sh's environment (UI_URL); writes PNG files to
// GALLERY_DIR (default docs/gallery). Prints one line per picture.
import { FOCUS, freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';
import { seedProjects } from './projects-seed.mjs';

const out = picturesDir();
const looks = galleryLooks();

const shot = shooter(out);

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
