// Pictures of the sharing panels (members with an editor and an open
// invitation, the status-page panel with its link) and of the invitation
// banners, in both themes and both languages. Needs the backend with its
// mailbox (SMTP_URL, MAIL_DIR as run.sh sets them) and UI_URL; writes PNG
// files to GALLERY_DIR (default docs/gallery).
import path from 'node:path';
import { linkFromMail, openDeepLink as deepLink } from './lib.mjs';
import { freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';

const out = picturesDir();
const looks = galleryLooks();

const shot = shooter(out);

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const name = en ? 'Website relaunch' : 'Website-Relaunch';
    const a = await openPage(browser, { query: '?view=projects', ...look });
    await signIn(a.context, a.page, freshEmail(`sharing-a-${word}`), look);
    await a.page.evaluate((n) => {
      const d = window.__toviraDev.services.data;
      const p = d.dispatch('project.create', { name: n, color: '#F07167' }).entity_ids[0];
      d.dispatch('task.create', { title: 'Kick-off', project_id: p });
    }, name);
    await a.page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);
    await a.page.getByRole('button', { name: en ? `Open project "${name}"` : `Projekt „${name}“ öffnen` }).click();
    const field = a.page.getByPlaceholder(en ? 'name@example.com' : 'name@beispiel.de');
    await field.waitFor();

    // B joins as editor through the mailed link; C's invitation stays open.
    const bEmail = freshEmail(`sharing-b-${word}`);
    const b = await openPage(browser, { query: '?view=projects', ...look });
    await signIn(b.context, b.page, bEmail, look);
    await field.fill(bEmail);
    await a.page.getByRole('button', { name: en ? 'Invite' : 'Einladen', exact: true }).click();
    await deepLink(b.page, await linkFromMail(bEmail));
    await b.page.getByTestId('invite-banner').waitFor();
    await shot(b.page, '40-sharing-banner-joined', look);
    await deepLink(b.page, 'qelt-widget://invite?token=NOT-A-TOKEN');
    await b.page.getByTestId('invite-banner').filter({ hasText: en ? /valid/ : /gilt nicht/ }).waitFor();
    await shot(b.page, '41-sharing-banner-invalid', look);
    await b.context.close();

    await field.fill(freshEmail(`sharing-c-${word}`));
    await a.page.getByRole('combobox', { name: en ? 'Role' : 'Rolle' }).click();
    await a.page.getByRole('option', { name: en ? 'Viewer' : 'Leser:in' }).click();
    await a.page.getByRole('button', { name: en ? 'Invite' : 'Einladen', exact: true }).click();
    await a.page.locator('.tk-invite').waitFor();
    await a.page.getByRole('button', { name: en ? 'Share as status page' : 'Als Statusseite teilen' }).click();
    await a.page.locator('.tk-status-link').waitFor();
    await a.page.setViewportSize({ width: PANEL.width, height: 1300 });
    await a.page.locator('.tk-members').scrollIntoViewIfNeeded();
    await a.page.locator('.tk-members').screenshot({ path: path.join(out, `42-sharing-members-${lang}-${theme}.png`) });
    console.log(`shot 42-sharing-members-${lang}-${theme}.png`);
    await a.page.locator('.tk-status-page').screenshot({ path: path.join(out, `43-sharing-status-${lang}-${theme}.png`) });
    console.log(`shot 43-sharing-status-${lang}-${theme}.png`);
    await a.context.close();
  }
} finally {
  await browser.close();
}
