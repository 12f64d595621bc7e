// Pictures of onboarding and settings in both themes and both languages, for
// looking at them: run through gallery.sh's environment (UI_URL), writes
// PNG files to SHOTS_DIR (default /tmp/settings-shots). Prints one line per picture.
import { freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';

const out = picturesDir(process.env.SHOTS_DIR ?? '/tmp/settings-shots');
const looks = galleryLooks();

const shot = shooter(out);

const browser = await launch();
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    const { context, page } = await openPage(browser, { query: '?view=tasks', ...look });
    await signIn(context, page, freshEmail(`settings-${word}`), look);
    await page.getByRole('button', { name: en ? 'Settings' : 'Einstellungen' }).click();
    await page.locator('[data-testid="settings-hotkeys"]').waitFor();
    // The whole screen: the body grows with the window.
    await page.setViewportSize({ width: PANEL.width, height: 2100 });
    await shot(page, '20-settings', look);
    await page.setViewportSize(PANEL);
    await page.getByRole('button', { name: en ? 'Set up' : 'Einrichten' }).click();
    await page.locator('[data-testid="two-factor-key"]').scrollIntoViewIfNeeded();
    await shot(page, '27-settings-two-factor', look);
    await page.getByRole('button', { name: en ? 'Activate' : 'Aktivieren' }).click();
    await page.getByRole('alert').waitFor();
    await shot(page, '28-settings-two-factor-error', look);
    await page.getByRole('button', { name: en ? 'Cancel' : 'Abbrechen' }).click();
    await page.getByRole('button', { name: en ? 'Change shortcut for Quick capture' : 'Tastenkürzel für Quick Capture ändern' }).click();
    await shot(page, '21-settings-recorder', look);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: en ? 'Show the introduction again' : 'Einführung erneut ansehen' }).click();
    await page.locator('.tk-onboarding').waitFor();
    await shot(page, '22-onboarding-1', look);
    const next = page.getByRole('button', { name: en ? 'Next' : 'Weiter' });
    await next.click();
    await shot(page, '23-onboarding-2', look);
    await next.click();
    await shot(page, '24-onboarding-3', look);
    await next.click();
    await page.getByRole('textbox').fill(en ? 'Send the offer to Lena' : 'Angebot an Lena schicken');
    await shot(page, '25-onboarding-4', look);
    await page.getByRole('button', { name: en ? 'Create and get started' : 'Anlegen und loslegen' }).click();
    await page.locator('[data-testid="onboarding-finished"]').waitFor();
    await shot(page, '26-onboarding-finished', look);
    await context.close();
  }
} finally {
  await browser.close();
}
