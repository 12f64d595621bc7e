// Shared pieces of the look-and-feel scripts (gallery, visual rules,
// accessibility): a panel page in a chosen language, theme and window size,
// signing in through the site form in either language, and a realistic set
// of projects, lists and tasks for one fresh user.
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { signIn as signInSite } from './lib.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
export const { chromium } = require('playwright-core');

export const UI = process.env.UI_URL;

/** The panel window sizes: normal and focus mode (logical pixels). */
export const PANEL = { width: 420, height: 720 };
export const FOCUS = { width: 960, height: 720 };

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--font-render-hinting=none'],
  });
}

/** Where a picture script writes: `dir`, or GALLERY_DIR, or docs/gallery;
 *  created when missing. */
export function picturesDir(dir = process.env.GALLERY_DIR ?? path.resolve(process.cwd(), '../docs/gallery')) {
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** The looks to take, as "lang-theme" words from GALLERY_LOOKS; all four by default. */
export const galleryLooks = () => (process.env.GALLERY_LOOKS ?? 'de-dark en-dark de-light en-light').split(/\s+/).filter(Boolean);

/** A picture taker writing `name-lang-theme.png` into `dir`: it waits for
 *  the fonts and the end of entry animations first, and prints one line per
 *  picture. `keep(name)` may skip pictures. */
export function shooter(dir, keep = () => true) {
  return async function shot(page, name, look, fullPage = false) {
    if (!keep(name)) return;
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(260);
    const file = path.join(dir, `${name}-${look.lang}-${look.theme}.png`);
    await page.screenshot({ path: file, fullPage });
    console.log(`shot ${path.basename(file)}`);
  };
}

/** A fresh page on `query` with the stored language and theme set before
 *  the first render, as the host's windows start. */
export async function openPage(browser, { query = '?view=tasks', lang = 'de', theme = 'dark', size = PANEL, reducedMotion = 'no-preference' } = {}) {
  const context = await browser.newContext({
    locale: lang === 'en' ? 'en-GB' : 'de-DE',
    viewport: size,
    deviceScaleFactor: 1,
    reducedMotion,
    timezoneId: 'Europe/Berlin',
  });
  await context.addInitScript(
    ([l, t]) => {
      try {
        if (!localStorage.getItem('tk-look-set')) {
          localStorage.setItem('task.language', l);
          localStorage.setItem('task.theme', t);
          localStorage.setItem('tk-look-set', '1');
        }
      } catch {}
    },
    [lang, theme],
  );
  const page = await context.newPage();
  page.setDefaultTimeout(20_000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${UI}${query}`);
  return { context, page, errors };
}

/** Signs in through the site form and waits for ready data; marks
 *  onboarding done and sets the profile's language and theme, which the
 *  shell then applies as it does for a real profile. */
export async function signIn(context, page, email, { lang = 'de', theme = 'dark' } = {}) {
  await signInSite(context, page, email);
  await page.evaluate(
    ([l, t]) => {
      const data = window.__toviraDev.services.data;
      data.updateProfile({ onboarding_done: true, locale: l });
      data.updateSetting('theme', t);
    },
    [lang, theme],
  );
  await page.waitForFunction(([l, t]) => document.documentElement.lang === l && document.documentElement.dataset.theme === t, [lang, theme]);
}

let emails = 0;
export const freshEmail = (tag) => `e2e-look-${tag}-${process.pid}-${++emails}@example.org`;

export const TITLES = {
  de: {
    projects: ['Website-Relaunch', 'Steuer 2026', 'Umzug'],
    list: 'Einkauf',
    overdue: 'Angebot an Firma Müller schicken',
    focus: 'Steuerunterlagen sortieren',
    subtasks: ['Belege scannen', 'Kontoauszüge sammeln', 'Termin mit Beraterin'],
    notes: 'Ordner im Arbeitszimmer, zweites Fach.',
    call: 'Zahnarzt anrufen',
    weekly: 'Wochenbericht schreiben',
    tomorrow: 'Umzugskartons bestellen',
    week: 'Newsletter-Entwurf prüfen',
    later: 'Fotos vom Urlaub sortieren',
    long: 'Neues Logo: Varianten für die Startseite mit dem ganzen Team besprechen und abstimmen',
    done: ['Rechnung Strom bezahlt', 'Domain verlängert'],
    shopping: 'Hafermilch',
  },
  en: {
    projects: ['Website relaunch', 'Taxes 2026', 'Moving house'],
    list: 'Groceries',
    overdue: 'Send the quote to Miller Ltd',
    focus: 'Sort the tax documents',
    subtasks: ['Scan receipts', 'Collect bank statements', 'Book the adviser'],
    notes: 'Folder in the study, second shelf.',
    call: 'Call the dentist',
    weekly: 'Write the weekly report',
    tomorrow: 'Order moving boxes',
    week: 'Review the newsletter draft',
    later: 'Sort the holiday photos',
    long: 'New logo: discuss and agree on the variants for the start page with the whole team',
    done: ['Paid the electricity bill', 'Renewed the domain'],
    shopping: 'Oat milk',
  },
};

/** Creates the user's realistic data set through the data controller and
 *  answers the titles used. The same dates relative to today every run. */
export async function seed(page, lang = 'de') {
  const titles = TITLES[lang];
  await page.evaluate((x) => {
    const data = window.__toviraDev.services.data;
    const tz = data.getState().profile.timezone;
    const f = new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' });
    const today = f.format(Date.now());
    const day = (n) => new Date(Date.parse(`${today}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
    const run = (action, input) => {
      const m = data.dispatch(action, input);
      if (!m) throw new Error(`${action} refused`);
      return m.entity_ids[0];
    };
    const colors = ['#8FA8FF', '#F0B44C', '#5CCB8A'];
    const [web, tax, move] = x.projects.map((name, i) => run('project.create', { name, color: colors[i] }));
    const list = run('list.create', { name: x.list, sort_key: 'a0' });
    let key = 0;
    const k = () => `a${(++key).toString(36)}`;
    run('task.create', { title: x.overdue, due_date: day(-1), project_id: web, priority: 3, sort_key: k() });
    const focus = run('task.create', { title: x.focus, due_date: day(0), due_time: '09:30', duration_min: 60, project_id: tax, priority: 2, notes: x.notes, sort_key: k() });
    x.subtasks.forEach((title, i) => {
      const id = run('subtask.create', { parent_task_id: focus, title, sort_key: `a${i + 1}` });
      if (i === 0) run('task.complete', { id });
    });
    run('task.create', { title: x.call, due_date: day(0), priority: 1, sort_key: k() });
    run('task.create', { title: x.weekly, due_date: day(0), recurrence_rule: 'FREQ=WEEKLY', project_id: web, priority: 2, sort_key: k() });
    run('task.create', { title: x.tomorrow, due_date: day(1), project_id: move, sort_key: k() });
    run('task.create', { title: x.week, due_date: day(3), project_id: web, priority: 1, sort_key: k() });
    run('task.create', { title: x.later, sort_key: k() });
    run('task.create', { title: x.long, due_date: day(20), project_id: web, priority: 2, sort_key: k() });
    for (const title of x.done) run('task.complete', { id: run('task.create', { title, due_date: day(0), sort_key: k() }) });
    run('task.create', { title: x.shopping, list_id: list, sort_key: k() });
  }, titles);
  return titles;
}
