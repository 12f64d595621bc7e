// Pictures of the home view and the notes view (list, editor, formatted
// view) in both themes and both languages. Run with gallery.sh's environment
// (UI_URL); writes PNG files to GALLERY_DIR (default docs/gallery). Prints
// one line per picture.
//
// The home picture also shows a notification and calendar events: they are
// put into the page's in-memory server data, the way the data controller's
// network half fills it, so the picture shows every section.
import { FOCUS, freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, seed, shooter, signIn } from './looks.mjs';

const out = picturesDir();
const looks = galleryLooks();

const shot = shooter(out);

const NOTES = {
  de: {
    shopping: { title: '', body: '☐ **Einkauf** Wochenende\n☑ Hafermilch\n☐ Brot vom Bäcker\n☐ Tomaten, Basilikum\n[x] Kaffee' },
    meeting: {
      title: 'Protokoll Kick-off Website',
      body: 'Mit Frau **Müller** und Jonas.\n\n- Startseite: drei Varianten bis Freitag\n- Bilder aus dem Fotoshooting verwenden\n  - Freigabe durch die Geschäftsführung\n\n☐ Angebot für Hosting einholen\n☑ Domain verlängern\n☐ **Texte** für „Über uns“ schreiben',
    },
    idea: { title: 'Ideen Teamausflug', body: 'Kanutour auf der Lahn oder Kletterwald. Budget klären, Termin im Juni.' },
    event: ['Jour fixe', 'Review Website', 'Zahnarzt'],
    by: 'Jonas',
    calendar: 'Arbeit',
  },
  en: {
    shopping: { title: '', body: '☐ **Groceries** for the weekend\n☑ Oat milk\n☐ Bread from the bakery\n☐ Tomatoes, basil\n[x] Coffee' },
    meeting: {
      title: 'Website kick-off minutes',
      body: 'With Ms **Miller** and Jonas.\n\n- Start page: three variants by Friday\n- Use the pictures from the photo shoot\n  - Sign-off by the management\n\n☐ Get a hosting quote\n☑ Renew the domain\n☐ Write the **texts** for "About us"',
    },
    idea: { title: 'Team outing ideas', body: 'Canoe tour or climbing park. Settle the budget, date in June.' },
    event: ['Weekly sync', 'Website review', 'Dentist'],
    by: 'Jonas',
    calendar: 'Work',
  },
};

/** Notes of the set, one pinned and one assigned to the first project. */
function seedNotes(page, lang) {
  return page.evaluate((x) => {
    const data = window.__toviraDev.services.data;
    const web = data.getState().projects.find((p) => p.name.startsWith('Website'))?.id ?? null;
    const run = (action, input) => {
      const m = data.dispatch(action, input);
      if (!m) throw new Error(`${action} refused`);
      return m.entity_ids[0];
    };
    run('note.create', x.idea);
    run('note.create', { ...x.meeting, project_id: web });
    const shopping = run('note.create', x.shopping);
    run('note.pin', { id: shopping, pinned: true });
  }, NOTES[lang]);
}

/** A notification, a calendar connection and three of today's events. */
function serverData(page, lang) {
  return page.evaluate((x) => {
    const data = window.__toviraDev.services.data;
    const state = data.getState();
    const task = state.tasks.find((t) => t.due_date && t.status !== 'done');
    const now = Date.now();
    const at = (minutes) => new Date(Math.ceil(now / 1_800_000) * 1_800_000 + minutes * 60_000).toISOString();
    const event = (id, title, from, to) => ({
      id, integration_id: 'c1', calendar_id: 'primary', calendar_name: x.calendar, calendar_color: '#5ccb8a', external_id: id, title,
      starts_at: at(from), ends_at: at(to), all_day: false, start_date: null, end_date: null, busy: true, location: null, meeting_url: null, html_link: null,
    });
    data.updateProfile({ display_name: 'Mia' });
    data.setServerData({
      notifications: [
        { id: 'n1', kind: 'task_assigned', payload: { task_id: task.id, by_name: x.by }, read_at: null, created_at: new Date(now).toISOString() },
      ],
      connections: [{ id: 'c1', provider: 'google', status: 'active', account_email: 'me@example.org', last_sync_at: null, last_error: null, tasks_account: false, blocks_target: false, calendar_selection: {} }],
      events: [event('e1', x.event[0], 30, 60), event('e2', x.event[1], 120, 180), event('e3', x.event[2], 240, 270)],
    });
  }, NOTES[lang]);
}

const browser = await launch();
let failed = 0;
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    try {
      const { context, page } = await openPage(browser, { query: '?view=home', ...look });
      const email = freshEmail(`home-${word}`);
      await signIn(context, page, email, look);
      await seed(page, lang);
      await seedNotes(page, lang);
      await serverData(page, lang);
      await page.getByTestId('home-view').waitFor();
      await page.setViewportSize({ width: PANEL.width, height: 1000 });
      await shot(page, '40-home', look);
      await page.setViewportSize(PANEL);

      // The notes view on a second device of the user, once the server has the notes.
      await page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
      await context.close();
      const second = await openPage(browser, { query: '?view=notes', ...look });
      const notes = second.page;
      await signIn(second.context, notes, email, look);
      await notes.getByTestId('notes-list').waitFor();
      await notes.locator('.tk-note-card').nth(2).waitFor();
      await shot(notes, '41-notes-list', look);
      await notes.getByRole('button', { name: en ? 'Open note "Website kick-off minutes"' : 'Notiz „Protokoll Kick-off Website“ öffnen' }).click();
      await notes.getByTestId('note-editor').waitFor();
      await notes.setViewportSize({ width: PANEL.width, height: 860 });
      await shot(notes, '42-notes-editor', look);
      await notes.getByRole('button', { name: en ? 'Show formatted view (tick checkboxes)' : 'Formatierte Ansicht zeigen (Checkboxen abhaken)' }).click();
      await notes.getByTestId('note-formatted').waitFor();
      await shot(notes, '43-notes-formatted', look);
      await notes.setViewportSize(FOCUS);
      await shot(notes, '44-notes-focus', look);
      await second.context.close();
    } catch (e) {
      failed++;
      console.log(`FAIL ${word}: ${String(e?.stack ?? e).split('\n').slice(0, 4).join(' | ')}`);
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
