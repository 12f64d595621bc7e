// Browser checks of the look and feel, against the backend stand-in:
//  - visual rules that fail when a view loses its styles (the matrix's
//    quadrants lie in a 2x2 grid, screen-reader-only text has no visible
//    box, rows and the panel never scroll sideways in German or English);
//  - axe-core over every view in both themes: no serious or critical
//    violations;
//  - keyboard: every control of the tasks view is reached with Tab and
//    shows a visible focus ring.
// Run through run.sh, which starts the servers and passes their addresses.
import { createRequire } from 'node:module';
import path from 'node:path';
import { FOCUS, PANEL, freshEmail, openPage, seed, signIn } from './looks.mjs';
import { runSuite } from './lib.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const AXE = require.resolve('axe-core/axe.min.js');

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

async function seededTasks(browser, look, size = PANEL) {
  const p = await openPage(browser, { query: '?view=tasks', size, ...look });
  await signIn(p.context, p.page, freshEmail(`rules-${look.lang}-${look.theme}`), look);
  const titles = await seed(p.page, look.lang);
  await p.page.locator('.tk-tasks-view').waitFor();
  return { ...p, titles };
}

/** Elements wider than the panel, or scrolling sideways, in the page. */
function overflowing(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const bad = [];
    if (document.documentElement.scrollWidth > width) bad.push(`document ${document.documentElement.scrollWidth} > ${width}`);
    const body = document.querySelector('.tk-panel-body');
    if (body && body.scrollWidth > body.clientWidth) bad.push(`panel body ${body.scrollWidth} > ${body.clientWidth}`);
    for (const el of document.querySelectorAll('.tk-task-row, .tk-tabs, .tk-composer, .tk-list-header, .tk-panel-header, .tk-task-detail > *')) {
      const r = el.getBoundingClientRect();
      if (r.right > width + 0.5 || el.scrollWidth > el.clientWidth + 1) bad.push(`${el.className} right ${Math.round(r.right)} scroll ${el.scrollWidth}/${el.clientWidth}`);
    }
    return bad;
  });
}

for (const lang of ['de', 'en']) {
  test(`${lang}: rows, tabs and the detail fit the 420 px panel without sideways scrolling`, async (browser) => {
    const { context, page, titles } = await seededTasks(browser, { lang, theme: 'dark' });
    const problems = [...(await overflowing(page))];
    await page.getByRole('tab', { name: lang === 'en' ? /^Later/ : /^Später/ }).click();
    await page.locator('.tk-task-row', { hasText: titles.long }).waitFor();
    problems.push(...(await overflowing(page)));
    await page.locator('.tk-task-title', { hasText: titles.long }).click();
    await page.locator('.tk-task-detail').waitFor();
    problems.push(...(await overflowing(page)));
    if (problems.length) throw new Error(problems.join('; '));
    await context.close();
  });
}

test('the matrix shows its four quadrants as a 2x2 grid in focus mode', async (browser) => {
  const { context, page } = await seededTasks(browser, { lang: 'de', theme: 'light' }, FOCUS);
  await page.getByRole('button', { name: /Matrix im Fokus-Modus/ }).click();
  const boxes = await page.locator('.tk-matrix-quadrant').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  if (boxes.length !== 4) throw new Error(`${boxes.length} quadrants`);
  const [a, b, c, d] = boxes;
  const near = (x, y) => Math.abs(x - y) < 1;
  const ok =
    near(a.top, b.top) && near(c.top, d.top) && c.top >= a.bottom && d.top >= b.bottom &&
    near(a.left, c.left) && near(b.left, d.left) && b.left >= a.right && d.left >= c.right &&
    a.width > 200 && a.height > 100;
  if (!ok) throw new Error(`quadrants not in a 2x2 grid: ${JSON.stringify(boxes.map((r) => [r.left, r.top, r.width, r.height].map(Math.round)))}`);
  await context.close();
});

test('screen-reader-only text has no visible box; held rows and overdue rows are marked visibly', async (browser) => {
  const { context, page, titles } = await seededTasks(browser, { lang: 'de', theme: 'dark' });
  // The due editor of a task with a time shows the time field and its
  // spoken form.
  await page.locator('.tk-task-row', { hasText: titles.focus }).locator('.tk-due-button').click();
  const sr = page.locator('.tk-popover .tk-sr-only');
  await sr.waitFor({ state: 'attached' });
  const box = await sr.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return { w: r.width, h: r.height, clip: s.clipPath, overflow: s.overflow };
  });
  if (box.w > 1 || box.h > 1 || box.overflow !== 'hidden') throw new Error(`sr-only text is visible: ${JSON.stringify(box)}`);
  await page.keyboard.press('Escape');
  const overdue = await page.locator('.tk-task-overdue').first().evaluate((el) => getComputedStyle(el).color);
  const muted = await page.locator('.tk-task-project').first().evaluate((el) => getComputedStyle(el).color);
  if (overdue === muted) throw new Error('the overdue mark has the colour of the plain meta line');
  await page.getByRole('checkbox', { name: new RegExp(titles.call) }).click();
  const held = page.locator('.tk-task-row[data-leaving]');
  const look = await held.evaluate((el) => ({ opacity: Number(getComputedStyle(el).opacity), deco: getComputedStyle(el.querySelector('.tk-task-title')).textDecorationLine }));
  if (!(look.opacity < 1) && !look.deco.includes('line-through')) throw new Error(`held row not marked: ${JSON.stringify(look)}`);
  await context.close();
});

/** Runs axe-core on the page; answers the serious and critical violations. */
async function axe(page, where) {
  // Entry animations (popovers, toasts) fade in: colours are judged after.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
  await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found.map((f) => `${where}: ${f}`);
}

for (const theme of ['dark', 'light']) {
  test(`${theme}: axe finds no serious or critical violation in any view`, async (browser) => {
    const look = { lang: theme === 'dark' ? 'de' : 'en', theme };
    const en = look.lang === 'en';
    const problems = [];
    {
      const { context, page } = await openPage(browser, { query: '?view=tasks', ...look });
      await page.locator('[data-testid="gate-signed-out"]').waitFor();
      problems.push(...(await axe(page, 'sign-in')));
      await context.close();
    }
    {
      const { context, page } = await openPage(browser, { query: '?window=dock', size: { width: 56, height: 420 }, ...look });
      await page.locator('.tk-dock').waitFor();
      problems.push(...(await axe(page, 'dock')));
      await context.close();
    }
    const { context, page, titles } = await seededTasks(browser, look);
    problems.push(...(await axe(page, 'tasks')));
    const composer = page.getByRole('combobox', { name: en ? 'New task' : 'Neue Task' });
    await composer.click();
    await composer.pressSequentially('x @');
    await page.locator('.tk-token-list').waitFor();
    problems.push(...(await axe(page, 'token suggestions')));
    await composer.fill('');
    await page.locator('.tk-composer-pills .tk-pill').first().click();
    await page.locator('.tk-popover .tk-datepicker').waitFor();
    problems.push(...(await axe(page, 'date picker')));
    await page.keyboard.press('Escape');
    await page.getByRole('checkbox', { name: new RegExp(titles.call) }).click();
    await page.locator('.tk-toast').waitFor();
    problems.push(...(await axe(page, 'held row and toast')));
    await page.locator('.tk-list-section > .tk-disclosure > button').click();
    problems.push(...(await axe(page, 'done section')));
    await page.getByRole('tab', { name: new RegExp(titles.list) }).click();
    await page.getByRole('checkbox', { name: new RegExp(titles.shopping) }).click();
    await page.locator('.tk-all-done').waitFor();
    problems.push(...(await axe(page, 'all done')));
    await page.getByRole('tab', { name: en ? /^Today/ : /^Heute/ }).click();
    await page.locator('.tk-task-title', { hasText: titles.focus }).click();
    await page.locator('.tk-task-detail').waitFor();
    problems.push(...(await axe(page, 'detail')));
    await page.keyboard.press('Escape');
    await page.locator('.tk-tasks-toolbar').click();
    await page.keyboard.press('Control+k');
    await page.locator('.tk-command-field').waitFor();
    await page.locator('.tk-command-field').pressSequentially(en ? 'rep' : 'ber');
    problems.push(...(await axe(page, 'command bar')));
    await page.keyboard.press('Escape');
    await page.setViewportSize(FOCUS);
    await page.getByRole('button', { name: en ? /Matrix in focus mode/ : /Matrix im Fokus-Modus/ }).click();
    await page.locator('.tk-matrix-grid').waitFor();
    problems.push(...(await axe(page, 'matrix')));
    await context.close();
    {
      const p = await openPage(browser, { query: '?view=tasks&intent=capture', ...look });
      await signIn(p.context, p.page, freshEmail(`axe-capture-${theme}`), look);
      await p.page.locator('.tk-capture input[role="combobox"]').waitFor();
      problems.push(...(await axe(p.page, 'quick capture')));
      await p.context.close();
    }
    if (problems.length) throw new Error(problems.join('\n'));
  });
}

test('every control of the tasks view is reached with Tab and shows a focus ring', async (browser) => {
  const { context, page } = await seededTasks(browser, { lang: 'de', theme: 'light' });
  const reached = new Set();
  const unringed = [];
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press('Tab');
    const info = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      if (!el.dataset.tkSeen) el.dataset.tkSeen = String(Math.random());
      const s = getComputedStyle(el);
      const ring = (s.boxShadow && s.boxShadow !== 'none') || (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0);
      // A field inside a styled wrapper draws the ring on the wrapper.
      const wrapper = el.closest('.tk-input, .tk-token-input');
      const wrapRing = wrapper && getComputedStyle(wrapper).boxShadow !== 'none';
      return { id: el.dataset.tkSeen, name: `${el.tagName.toLowerCase()} ${el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 30)}`, ring: ring || wrapRing };
    });
    if (!info) continue;
    if (reached.has(info.id)) break;
    reached.add(info.id);
    if (!info.ring) unringed.push(info.name);
  }
  const missed = await page.evaluate(() =>
    [...document.querySelectorAll('.tk-panel button, .tk-panel input, .tk-panel textarea, .tk-panel [tabindex]')]
      .filter((el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 && !el.dataset.tkSeen)
      .map((el) => `${el.tagName.toLowerCase()} ${el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 30)}`),
  );
  const problems = [];
  if (missed.length) problems.push(`not reached by Tab: ${missed.join(', ')}`);
  if (unringed.length) problems.push(`no visible focus ring: ${unringed.join(', ')}`);
  if (problems.length) throw new Error(problems.join('; '));
  await context.close();
});

await runSuite(tests);
