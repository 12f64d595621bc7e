// Pictures of time tracking (the panel's timer bar, the task detail's time
// section, the project detail's time section) in both themes and both
// languages. Run with gallery.sh's environment (UI_URL); writes PNG files to
// GALLERY_DIR (default docs/gallery). Prints one line per picture.
import { freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';
import { seedProjects } from './projects-seed.mjs';

const out = picturesDir();
const looks = galleryLooks();

const shot = shooter(out);

/** Finished entries on three tasks of the project and a timer running for
 *  1:12 h on the "doing" one. Answers that task's title. */
const seedTime = (page, web) =>
  page.evaluate((web) => {
    const data = window.__toviraDev.services.data;
    const tasks = data.getState().tasks.filter((t) => t.project_id === web && !t.deleted_at);
    const hour = 3_600_000;
    const now = Date.now();
    const done = (task, from, ms) => {
      const m = data.dispatch('time.start', { task_id: task.id, started_at: new Date(now - from).toISOString() });
      data.dispatch('time.stop', { id: m.entity_ids[0], ended_at: new Date(now - from + ms).toISOString() });
    };
    done(tasks[0], 50 * hour, 2.5 * hour);
    done(tasks[2], 26 * hour, 45 * 60_000);
    done(tasks[1], 5 * hour, 1.25 * hour);
    const doing = tasks.find((t) => t.status === 'doing') ?? tasks[1];
    data.dispatch('time.start', { task_id: doing.id, started_at: new Date(now - 1.2 * hour).toISOString() });
    return doing.title;
  }, web);

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const { context, page } = await openPage(browser, { query: '?view=projects', ...look });
    await signIn(context, page, freshEmail(`time-${word}`), look);
    const { web } = await seedProjects(page, en);
    const running = await seedTime(page, web);
    await page.locator('.tk-projects').waitFor();
    await page.getByTestId('timer-bar').waitFor();

    await page.getByRole('button', { name: en ? 'Open project "Website relaunch"' : 'Projekt „Website-Relaunch“ öffnen' }).click();
    const section = page.getByTestId('project-time');
    await section.locator('.tk-time-row').first().waitFor();
    await section.scrollIntoViewIfNeeded();
    await shot(page, '36-time-project', look);

    // The whole detail, its time section at the end, under the timer bar.
    await page.setViewportSize({ width: PANEL.width, height: 1100 });
    await page.locator('.tk-task-title', { hasText: running }).first().click();
    await page.getByTestId('task-time').waitFor();
    await shot(page, '37-time-task', look);
    await context.close();
  }
} finally {
  await browser.close();
}
