// Pictures of dictation (its phases in the composer and the command bar) and
// of the AI proposals, in both themes and both languages, for looking at
// them: run with gallery.sh's environment (UI_URL, a running stand-in);
// writes PNG files to GALLERY_DIR (default docs/gallery). Dictation runs on
// the page's scripted recogniser (speech=dev).
import { freshEmail, galleryLooks, launch, openPage, picturesDir, shooter, signIn } from './looks.mjs';

const out = picturesDir();
const looks = galleryLooks();

const shot = shooter(out);

const say = (page, detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent('tovira:speech', { detail: d })), detail);

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const mic = en ? 'Voice input (Ctrl+M)' : 'Spracheingabe (Strg+M)';
    const stop = en ? 'Stop recording (Ctrl+M)' : 'Aufnahme beenden (Strg+M)';
    const { context, page } = await openPage(browser, { query: '?view=tasks&speech=dev', ...look });
    await signIn(context, page, freshEmail(`assistant-${word}`), look);
    await page.locator('.tk-tasks-view').waitFor();

    // Composer: starting, listening with a transcript, inserted, an error.
    const composer = page.locator('.tk-composer');
    await say(page, { hold: true });
    await composer.getByRole('button', { name: mic }).click();
    await composer.getByRole('status').waitFor();
    await shot(page, '70-dictation-starting', look);
    await say(page, { started: true });
    await say(page, { partial: en ? 'call the tax office tomorrow' : 'morgen Finanzamt anrufen' });
    await composer.getByRole('button', { name: stop }).waitFor();
    await shot(page, '71-dictation-listening', look);
    await composer.getByRole('button', { name: stop }).click();
    await composer.getByRole('button', { name: mic }).waitFor();
    await shot(page, '72-dictation-inserted', look);
    await composer.getByRole('button', { name: mic }).click();
    await say(page, { end: '', error: 'privacy' });
    await composer.getByRole('alert').waitFor();
    await shot(page, '73-dictation-error', look);
    await composer.getByRole('button', { name: en ? 'Close' : 'Schließen' }).click();

    // Command bar: dictation in AI mode, then the proposals and the result.
    await page.keyboard.press('Control+k');
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: mic }).click();
    await say(page, { partial: en ? 'Do taxes tomorrow and create project Move' : 'Morgen Steuer machen und Projekt Umzug anlegen' });
    await dialog.getByRole('button', { name: stop }).waitFor();
    await shot(page, '74-command-dictation', look);
    await page.keyboard.press('Control+m');
    await dialog.getByRole('status').filter({ hasText: en ? 'Text inserted' : 'Text eingefügt' }).waitFor();
    await dialog.getByRole('combobox').press('Enter');
    await dialog.locator('.tk-confirm').waitFor();
    await shot(page, '75-ai-proposals', look);
    await dialog.getByRole('button', { name: en ? /Run 2 actions/ : /2 Aktionen ausführen/ }).click();
    await dialog.locator('.tk-command-done').waitFor();
    await shot(page, '76-ai-done', look);
    await context.close();
  }
} finally {
  await browser.close();
}
