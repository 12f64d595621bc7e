// Takes the look-and-feel gallery: every view of the panel (and the dock) in
// both themes and both languages, at 1x in the panel's window sizes, as PNG
// files in docs/gallery/. Run through gallery.sh, which starts the backend
// stand-in and the UI server. Prints one line per picture.
import path from 'node:path';
import { FOCUS, PANEL, freshEmail, galleryLooks, launch, openPage, picturesDir, seed, shooter, signIn } from './looks.mjs';

const out = picturesDir();
const only = process.env.GALLERY_ONLY ? new RegExp(process.env.GALLERY_ONLY) : null;
const looks = galleryLooks();

/** Waits for fonts and the end of entry animations before a picture. */
async function settle(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(260);
}

const shot = shooter(out, (name) => !only || only.test(name));

async function tasksPage(browser, look, size = PANEL) {
  const p = await openPage(browser, { query: '?view=tasks', size, ...look });
  await signIn(p.context, p.page, freshEmail(`${look.lang}-${look.theme}`), look);
  const titles = await seed(p.page, look.lang);
  await p.page.locator('.tk-tasks-view').waitFor();
  return { ...p, titles };
}

/** The kit sheet (kit.html): every control in its states. */
async function kitSheet(browser, look) {
  const { context, page } = await openPage(browser, { query: `kit.html?theme=${look.theme}&lang=${look.lang}`, size: { width: 560, height: 400 }, ...look });
  await page.locator('.tk-sheet').waitFor();
  if (!only || only.test('00-kit')) {
    await settle(page);
    const file = path.join(out, `00-kit-${look.lang}-${look.theme}.png`);
    await page.screenshot({ path: file, fullPage: true });
    console.log(`shot ${path.basename(file)}`);
  }
  await context.close();
}

async function galleryFor(browser, look) {
  const { lang } = look;
  const en = lang === 'en';
  await kitSheet(browser, look);
  if (only && only.test('00-kit') && !only.test('0[1-9]|1[0-9]')) return;

  // Sign-in gate on a machine where nobody signed in yet.
  {
    const { context, page } = await openPage(browser, { query: '?view=tasks', ...look });
    await page.locator('[data-testid="gate-signed-out"]').waitFor();
    await shot(page, '01-sign-in', look);
    await context.close();
  }

  // Dock strip.
  {
    const { context, page } = await openPage(browser, { query: '?window=dock', size: { width: 56, height: 420 }, ...look });
    await page.locator('.tk-dock').waitFor();
    await shot(page, '02-dock', look);
    await context.close();
  }

  const { context, page, titles } = await tasksPage(browser, look);
  await shot(page, '03-tasks-today', look);

  // Composer: token suggestions, then a created task marked new with its toast.
  const composer = page.getByRole('combobox', { name: en ? 'New task' : 'Neue Task' });
  await composer.click();
  await composer.pressSequentially('Bericht @');
  await page.locator('.tk-token-list').waitFor();
  await shot(page, '04-token-suggestions', look);
  await composer.press('Escape');
  await composer.pressSequentially('mo');
  await composer.press('Escape');
  await composer.fill('');
  await composer.pressSequentially(en ? 'Plan the team offsite /Web' : 'Teamausflug planen /Web');
  await page.locator('.tk-token-list').waitFor();
  await shot(page, '05-project-suggestions', look);
  await composer.press('Enter');
  await composer.press('Enter');
  await page.locator('.tk-task-row .tk-chip').first().waitFor();
  await shot(page, '06-created-new-mark', look);
  await page.locator('.tk-toast .tk-icon-button').click();

  // Date pill with the date picker and time.
  await page.locator('.tk-composer-pills .tk-pill').first().click();
  await page.locator('.tk-popover .tk-datepicker').waitFor();
  await shot(page, '07-date-picker', look);
  await page.keyboard.press('Escape');

  // A completed row held in place, leaving.
  await page.getByRole('checkbox', { name: new RegExp(titles.call) }).click();
  await page.locator('.tk-task-row[data-leaving]').waitFor();
  // Taken at once: the hold lasts 700 ms.
  if (!only || only.test('08-held-row')) {
    await page.screenshot({ path: path.join(out, `08-held-row-${look.lang}-${look.theme}.png`) });
    console.log(`shot 08-held-row-${look.lang}-${look.theme}.png`);
  }
  await page.locator('.tk-task-row[data-leaving]').waitFor({ state: 'detached' });
  await page.locator('.tk-toast .tk-icon-button').click();

  // Done section opened.
  await page.locator('.tk-list-section > .tk-disclosure > button').click();
  await page.locator('.tk-list-section > .tk-disclosure li').first().scrollIntoViewIfNeeded();
  await shot(page, '09-done-section', look);

  // All done in a user list.
  await page.getByRole('tab', { name: new RegExp(titles.list) }).click();
  await page.getByRole('checkbox', { name: new RegExp(titles.shopping) }).click();
  await page.locator('.tk-all-done').waitFor();
  await page.locator('.tk-task-row[data-leaving]').waitFor({ state: 'detached' }).catch(() => {});
  await shot(page, '10-all-done', look);
  await page.locator('.tk-toast .tk-icon-button').click().catch(() => {});

  // Task detail with subtasks and history.
  await page.getByRole('tab', { name: new RegExp(en ? '^Today' : '^Heute') }).click();
  await page.locator('.tk-task-title', { hasText: titles.focus }).click();
  await page.locator('.tk-task-detail').waitFor();
  await page.setViewportSize({ width: PANEL.width, height: 1100 });
  await page.locator('.tk-history, .tk-task-detail section:last-child p').first().waitFor();
  await shot(page, '11-task-detail', look);
  await page.setViewportSize(PANEL);
  await page.keyboard.press('Escape');

  // Command bar.
  await page.locator('.tk-tasks-toolbar').click();
  await page.keyboard.press('Control+k');
  const field = page.locator('.tk-command-field');
  await field.waitFor();
  await field.pressSequentially(en ? 'rep' : 'ber');
  await page.waitForTimeout(150);
  await shot(page, '12-command-bar', look);
  await page.keyboard.press('Escape');

  // Matrix in focus mode.
  await page.setViewportSize(FOCUS);
  await page.getByRole('button', { name: en ? /Matrix in focus mode/ : /Matrix im Fokus-Modus/ }).click();
  await page.locator('.tk-matrix-grid').waitFor();
  await shot(page, '13-matrix', look);
  await context.close();

  // Quick capture.
  {
    const p = await openPage(browser, { query: '?view=tasks&intent=capture', ...look });
    await signIn(p.context, p.page, freshEmail(`capture-${look.lang}-${look.theme}`), look);
    const input = p.page.locator('.tk-capture input[role="combobox"]');
    await input.waitFor();
    await input.pressSequentially(en ? 'Buy flowers @fri' : 'Blumen kaufen @fr');
    await p.page.locator('.tk-token-list').waitFor();
    await shot(p.page, '14-quick-capture', look);
    await p.context.close();
  }
}

const browser = await launch();
let failed = 0;
try {
  for (const look of looks) {
    const [lang, theme] = look.split('-');
    try {
      await galleryFor(browser, { lang, theme });
    } catch (e) {
      failed++;
      console.log(`FAIL ${lang}/${theme}: ${String(e?.stack ?? e).split('\n').slice(0, 4).join(' | ')}`);
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
