// Builds the browser benchmark page in production mode, serves it, opens it
// in headless Chromium and prints its figures as BENCH lines:
//   tasks.rerender_after_complete_10000_chromium (10,000 tasks beside 50),
//   projects.render_overview_200_10000_chromium and
//   projects.render_detail_200_10000_chromium (200 projects and 10,000
//   tasks beside 10 and 50),
//   calendar.week_render_2000_events_500_tasks_chromium (2,000 events and
//   500 timed tasks beside 20 and 5), with the canvas accelerated as on a
//   desktop with a graphics driver, and the same with the software-only
//   canvas of a machine without one (`..._software_canvas`).
// Run from ui/: node bench/browser/run.mjs
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build } from 'vite';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

const out = await mkdtemp(path.join(tmpdir(), 'tovira-bench-page-'));
process.env.BENCH_OUT_DIR = out;
await build({ configFile: path.resolve('bench/browser/vite.config.ts'), mode: 'production' });

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer(async (req, res) => {
  const file = path.join(out, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, ''));
  try {
    const body = await readFile(file.endsWith(path.sep) ? path.join(file, 'index.html') : file);
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
});
// The same with an accelerated canvas (see the calendar figures).
const gpuBrowser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
});
// BENCH_ONLY ("tasks", "projects" or "calendar") runs only that page's figures.
const only = process.env.BENCH_ONLY;
const wanted = (...names) => !only || names.some((n) => n.includes(only));
try {
  if (wanted('tasks.rerender_after_complete_10000_chromium', 'projects.render_overview_200_10000_chromium')) {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.__benchResult !== undefined, null, { timeout: 300_000 });
    const result = await page.evaluate(() => window.__benchResult);
    if (result.error) throw new Error(result.error);
    const ratio = result.large / result.small;
    console.log(
      `BENCH tasks.rerender_after_complete_10000_chromium median=${result.large.toFixed(1)}ms baseline=${result.small.toFixed(1)}ms ratio=${ratio.toFixed(2)}`,
    );
    // Mounting the projects views with 200 projects and 10,000 tasks, beside
    // 10 projects and 50 tasks.
    for (const [name, r] of [['overview', result.projects.overview], ['detail', result.projects.detail]]) {
      console.log(
        `BENCH projects.render_${name}_200_10000_chromium median=${r.large.toFixed(1)}ms baseline=${r.small.toFixed(1)}ms ratio=${(r.large / r.small).toFixed(2)}`,
      );
    }
  }
  if (wanted('calendar.week_render_2000_events_500_tasks_chromium')) {
    // The week view with 2,000 events and 500 timed tasks, beside 20 and 5.
    // Its crowded clusters are canvases. On a desktop with a graphics driver
    // (WebView2 on Windows) the canvas is accelerated: drawing calls are
    // recorded on the page's thread and rasterised by the GPU process. This
    // machine has no GPU, so SwiftShader, Chromium's own software GPU, stands
    // in for one; the main figure is that. The software-only canvas (no
    // driver, or one Chromium blocks) rasterises every call on the page's
    // thread and is the second figure.
    const figures = [
      ['calendar.week_render_2000_events_500_tasks_chromium', gpuBrowser],
      ['calendar.week_render_2000_events_500_tasks_chromium_software_canvas', browser],
    ];
    // A Chromium that cannot start SwiftShader falls back to the software
    // canvas without a word; the figure would then be mislabelled.
    const gpuPage = await gpuBrowser.newPage();
    await gpuPage.goto('chrome://gpu');
    await gpuPage.waitForFunction(() => /Canvas: /.test(document.querySelector('info-view')?.shadowRoot?.textContent ?? ''), null, { timeout: 30_000 });
    const canvasStatus = await gpuPage.evaluate(() => document.querySelector('info-view').shadowRoot.textContent.match(/Canvas: ([^*\n]*)/)[1].trim());
    await gpuPage.close();
    if (canvasStatus !== 'Hardware accelerated') throw new Error(`the accelerated canvas is not available here (Canvas: ${canvasStatus})`);
    for (const [name, b] of figures) {
      const page = await b.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/calendar.html`);
      await page.waitForFunction(() => window.__benchResult !== undefined, null, { timeout: 300_000 });
      const result = await page.evaluate(() => window.__benchResult);
      await page.close();
      if (result.error) throw new Error(result.error);
      console.log(
        `BENCH ${name} median=${result.large.toFixed(1)}ms baseline=${result.small.toFixed(1)}ms ratio=${(result.large / result.small).toFixed(2)}`,
      );
      // Where the large figure's time goes: React's render and commit, then
      // the style and layout of the first frame (medians of their own).
      console.log(`  split: script=${result.script.toFixed(1)}ms style+layout=${result.styleLayout.toFixed(1)}ms`);
    }
  }
} finally {
  await browser.close();
  await gpuBrowser.close();
  server.close();
  await rm(out, { recursive: true, force: true });
}
