// Shared pieces of the browser suites: opening a panel page, signing in
// through the site form, the backend stand-in the pages talk to, and the
// runner that prints "N passed, N failed".
// A failing test prints what the page knew at that moment (body kind, data
// and session status, page errors, console errors), so a failure seen once
// on a loaded machine can still be explained afterwards.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const { chromium } = require('playwright-core');

export const UI = process.env.UI_URL;
export const TIMEOUT = 20_000;

/** The backend stand-in behind the UI server. run.sh starts the first one
 *  and names it in BACKEND_PID_FILE; the UI server has its address built in,
 *  so a replacement listens on the same port. Whoever replaces it writes the
 *  new process id to that file, so later suites and run.sh's clean-up find
 *  the running one. */
export const backend = {
  url: process.env.BACKEND_URL,

  /** Stops the stand-in and returns once it is really gone: the process has
   *  ended and nothing accepts connections on its port any more. A server
   *  that is only stopping may still answer a request, and a test that needs
   *  the backend away must not race with that. */
  async stop() {
    const pid = currentBackendPid();
    if (pid !== null && processAlive(pid)) {
      process.kill(pid, 'SIGTERM');
      await until(() => !processAlive(pid), `backend process ${pid} to end`);
    }
    await until(async () => !(await portOpen(backendPort())), `port ${backendPort()} to close`);
  },

  /** Replaces the stand-in with a fresh one (empty in-memory store) on the
   *  same address and returns once it answers; `extra` are further options
   *  (e.g. `--calendars DIR`). */
  async restart(extra = []) {
    await this.stop();
    const log = fs.openSync(process.env.BACKEND_LOG ?? '/dev/null', 'a');
    const smtp = process.env.SMTP_URL ? ['--smtp', process.env.SMTP_URL] : [];
    const child = spawn(process.env.BACKEND_BIN, ['--port', String(backendPort()), '--memory', ...smtp, ...extra], {
      stdio: ['ignore', log, log],
      detached: true,
    });
    fs.closeSync(log);
    child.unref();
    fs.writeFileSync(process.env.BACKEND_PID_FILE, `${child.pid}\n`);
    await until(async () => (await fetch(`${this.url}/site/terms`).catch(() => null)) !== null, 'the fresh backend to answer');
  },
};

/** Signs `email` in at the backend directly (site form, then the code
 *  exchange), the way another device of the user would, and returns the
 *  session's access token. */
export async function serverSession(email) {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const form = await fetch(`${backend.url}/site/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ email, challenge }).toString(),
    redirect: 'manual',
  });
  const code = new URL(form.headers.get('location') ?? 'x:').searchParams.get('code');
  if (!code) throw new Error(`site form answered ${form.status} without a code`);
  const tokens = await rest('POST', '/auth/v1/token?grant_type=pkce', null, { auth_code: code, code_verifier: verifier });
  return tokens.access_token;
}

/** A request to the backend's REST or auth API; answers the parsed body. */
export async function rest(method, path, token, body) {
  const answer = await fetch(`${backend.url}${path}`, {
    method,
    headers: {
      apikey: process.env.BACKEND_KEY ?? 'sb_publishable_tovira_local_dev_key_0000000001',
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    ...(body !== undefined ? { body: JSON.stringify(body) } : {}),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${method} ${path} answered ${answer.status}: ${text.slice(0, 200)}`);
  return text ? JSON.parse(text) : null;
}

function backendPort() {
  return Number(new URL(process.env.BACKEND_URL).port);
}

function currentBackendPid() {
  try {
    const pid = Number(fs.readFileSync(process.env.BACKEND_PID_FILE, 'utf8').trim());
    return pid > 0 ? pid : null;
  } catch {
    return null;
  }
}

/** True while the process runs. A process that has ended but is not yet
 *  reaped by its parent (state Z) counts as ended: it serves nothing. */
function processAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/** Polls `check` until it holds; fails after TIMEOUT. */
export async function until(check, what) {
  const end = Date.now() + TIMEOUT;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Pages opened by the running test, with what they reported. */
let watched = [];

/** A fresh context and page on the panel with `query`, watched for errors. */
export async function openPanel(browser, query = '') {
  const context = await browser.newContext({ locale: 'de-DE' });
  const page = await context.newPage();
  page.setDefaultTimeout(TIMEOUT);
  const entry = { page, events: [] };
  watched.push(entry);
  const started = Date.now();
  const note = (text) => entry.events.push(`+${Date.now() - started}ms ${text}`);
  page.on('pageerror', (e) => note(`pageerror: ${String(e?.stack ?? e).split('\n').slice(0, 4).join(' | ')}`));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') note(`console.${m.type()}: ${m.text().slice(0, 300)}`);
  });
  page.on('requestfailed', (r) => note(`requestfailed: ${r.method()} ${r.url().slice(0, 120)} ${r.failure()?.errorText ?? ''}`));
  await page.goto(`${UI}${query}`);
  return { context, page };
}

/** Signs in through the site form up to the callback: the page opens the
 *  login page in a new tab, the form answers with a redirect to the callback
 *  deep link, and the test hands that link to the page as the host would.
 *  Works in either UI language. */
export async function signInUntilCallback(context, page, email) {
  const popupPromise = context.waitForEvent('page');
  await page.getByRole('button', { name: /Im Browser anmelden|Sign in with your browser/ }).click();
  const popup = await popupPromise;
  await popup.waitForLoadState();
  try {
    await popup.getByLabel(/E-Mail-Adresse|E-mail address/).fill(email);
  } catch (e) {
    // Say what the sign-in tab showed instead of the form, so a failure is readable.
    const text = await popup.evaluate(() => document.body?.innerText ?? '').catch(() => '(closed)');
    throw new Error(`sign-in tab at ${popup.url()} shows no e-mail field: ${text.replace(/\s+/g, ' ').slice(0, 200)} (${e.message.split('\n')[0]})`);
  }
  const answer = popup.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes('/site/'));
  await popup.getByRole('button', { name: /Weiter|Continue/ }).click().catch(() => {});
  const location = (await answer).headers()['location'];
  if (!location || !location.startsWith('qelt-widget://auth/callback')) throw new Error(`no callback redirect: ${location}`);
  await popup.close().catch(() => {});
  await openDeepLink(page, location);
}

/** Hands a deep link to the page the way the host delivers one. */
export async function openDeepLink(page, url) {
  await page.evaluate((u) => window.dispatchEvent(new CustomEvent('tovira:deep-link', { detail: u })), url);
}

/** The invitation link of the newest mail to `email` in run.sh's mailbox
 *  (MAIL_DIR); waits up to TIMEOUT for the mail to arrive. */
export async function linkFromMail(email) {
  const dir = process.env.MAIL_DIR;
  if (!dir) throw new Error('MAIL_DIR is not set: run through run.sh');
  let link = null;
  await until(() => {
    const files = fs.readdirSync(dir).filter((f) => f.endsWith('.eml')).sort().reverse();
    for (const f of files) {
      const text = fs.readFileSync(path.join(dir, f), 'utf8');
      if (!text.startsWith(`X-Envelope-To: ${email}\r\n`)) continue;
      const m = /qelt-widget:\/\/invite\?token=[0-9a-f]{64}/.exec(text);
      if (m) {
        link = m[0];
        return true;
      }
    }
    return false;
  }, `an invitation mail to ${email}`);
  return link;
}

/** Signs in through the site form and returns once the data is ready. */
export async function signIn(context, page, email) {
  await signInUntilCallback(context, page, email);
  await page.waitForFunction(() => window.__toviraDev?.services.data.getState().status === 'ready');
}

/** Marks the signed-in user's onboarding done. */
export async function finishOnboarding(page) {
  await page.evaluate(() => window.__toviraDev.services.data.updateProfile({ onboarding_done: true }));
}

/** What a watched page shows and knows, for a failure report. */
async function describe(entry) {
  let facts = 'page closed';
  if (!entry.page.isClosed()) {
    facts = await entry.page
      .evaluate(() => {
        const dev = window.__toviraDev;
        const data = dev?.services.data.getState();
        const auth = dev?.services.auth?.getState?.();
        const panel = document.querySelector('.tk-panel');
        return JSON.stringify({
          body: panel?.getAttribute('data-body') ?? null,
          title: document.querySelector('[data-testid="panel-title"]')?.textContent ?? null,
          data: data ? { status: data.status, online: data.online, pending: data.pending, tasks: data.tasks?.length } : null,
          auth: auth?.status ?? null,
          text: (document.body?.innerText ?? '').replace(/\s+/g, ' ').slice(0, 300),
        });
      })
      .catch((e) => `unreadable: ${String(e).split('\n')[0]}`);
  }
  return [facts, ...entry.events.slice(-15)];
}

// Runs one test; prints its line, and on a failure what its pages knew.
// Answers null or the failure's first line.
async function attempt(browser, t) {
  watched = [];
  let error = null;
  try {
    await t.fn(browser);
    console.log(`ok   ${t.name}`);
  } catch (e) {
    error = String(e?.message ?? e).split('\n')[0].slice(0, 300);
    console.log(`FAIL ${t.name}\n     ${String(e?.stack ?? e).split('\n').slice(0, 6).join('\n     ')}`);
    for (const [i, entry] of watched.entries()) {
      for (const line of await describe(entry)) console.log(`     page ${i + 1}: ${line}`);
    }
  }
  // A failed test leaves its contexts open; they must not slow the next.
  for (const entry of watched) await entry.page.context().close().catch(() => {});
  return error;
}

/** Runs `tests` ({name, fn(browser)}) one after another in one Chromium,
 *  prints a line per test and "N passed, N failed", and exits. */
export async function runSuite(tests) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  let passed = 0;
  let failed = 0;
  try {
    for (const t of tests) {
      const error = await attempt(browser, t);
      if (error !== null) {
        // Browser timing under a loaded machine: a test that passes when run
        // again is named as flaky instead of failing the run. The second run
        // gets a fresh backend: the first may have stopped it or left it in
        // any state.
        let retry;
        try {
          await backend.restart();
          retry = await attempt(browser, t);
        } catch (e) {
          retry = String(e?.message ?? e);
          console.log(`FAIL ${t.name}\n     no fresh backend for the second run: ${retry}`);
        }
        if (retry === null) console.log(`FLAKY ${t.name} - failed once: ${error}`);
        else {
          failed++;
          continue;
        }
      }
      passed++;
    }
  } finally {
    await browser.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
