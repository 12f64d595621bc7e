// Browser end-to-end tests of the weekly game against the backend stand-in:
// the panel in plain Chromium pages (host fallbacks), the week's real game
// page from the stand-in's site in the view's sandboxed frame.
//
// The suite needs the stand-in's test controls (a settable "today"): run.sh
// starts it with them; one without them (a fresh one after a retry) is
// replaced before anyone signs in. The day is one of a week that plays Task
// Snake: today when this week does, else the same weekday a week earlier.
// After sign-in (whose changes carry the real time) each page's clock is
// moved to noon (UTC) of that day, so the tasks completed in the page are
// completed "today" for the page and for the stand-in alike.
//
// A round is played with the page clock stopped: the test reads the board
// (the game page's canvas) and presses arrow keys, then lets the clock run in
// small slices until the snake has moved, so the round goes exactly as the
// keys say however slow the machine is. The stand-in checks that a round did
// not claim more time than it saw pass, so the test never lets the game's
// time run ahead of the real time since the round began.
//
// Panel and dock are two pages here; the host's broadcast between them is
// played by the test: what the panel emits on its event bus is emitted on the
// dock page's bus, as the host forwards events to every window.
//
// The hostile game page (fixtures/hostile-game.html) is what the browser
// gets for the week's game address in its test: the test answers that
// request itself, so the page runs in the view's frame exactly where the
// week's game would.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  backend,
  finishOnboarding,
  openPanel,
  rest,
  runSuite,
  serverSession,
  signIn,
  until,
  UI,
} from './lib.mjs';

const HOSTILE = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'hostile-game.html'), 'utf8');

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let emails = 0;
/** A fresh address; `domain` puts users of one company together. */
const freshEmail = (tag, domain = `game-${process.pid}-${emails + 1}.example.net`) => `e2e-game-${tag}-${process.pid}-${++emails}@${domain}`;

const DAY_MS = 86_400_000;
const STEP_MS = 125;
/** Board of the game page: 18 × 18 cells of 20 pixels. */
const CELLS = 18;
const CELL = 20;

// ---------------------------------------------------------------- stand-in

/** Sets the stand-in's "today" (null: the real date). A stand-in without
 *  test controls (a fresh one after a retry) is replaced by one with them. */
async function setToday(today) {
  try {
    await rest('POST', '/test/v1/game-today', null, { today });
  } catch (e) {
    if (!/answered 404/.test(String(e.message))) throw e;
    await backend.restart(['--test-controls']);
    await rest('POST', '/test/v1/game-today', null, { today });
  }
}

/** A day of a week whose game is Task Snake, as the stand-in's schedule says:
 *  the real date, else a week earlier. */
async function snakeDay(token) {
  const today = new Date(Math.floor(Date.now() / DAY_MS) * DAY_MS);
  for (const shift of [0, 7]) {
    const day = new Date(today.getTime() - shift * DAY_MS).toISOString().slice(0, 10);
    await setToday(day);
    const state = await rest('POST', '/rest/v1/rpc/game_state', token, {});
    if (state.week?.game_key === 'task-snake') return day;
  }
  throw new Error('neither this week nor the last plays Task Snake');
}

// ------------------------------------------------------------------ pages

/** The event bus of a page's host fallback (the same module the app uses). */
const BUS = '/src/shell/hostBridge.ts';

/** Shows `view` in the panel the way the host does ("panel:show"). */
const showView = (page, view) =>
  page.evaluate(
    async ([bus, v]) => (await import(bus)).hostBridge().emit('panel:show', { view: v, requestedAt: Date.now(), intent: null, source: null }),
    [BUS, view],
  );

/** Records the protocol messages a document receives. */
function recordMessages() {
  window.__messages = [];
  window.addEventListener('message', (e) => {
    if (e.data && typeof e.data === 'object' && 'v' in e.data) window.__messages.push(e.data);
  });
}

/** A new user signed in on the home view, onboarding done, data synced. */
async function player(browser, tag, domain) {
  const email = freshEmail(tag, domain);
  const { context, page } = await openPanel(browser, '?view=home');
  // The panel's from the game, the game's (every frame document from its
  // start) from the panel.
  await page.evaluate(recordMessages);
  await context.addInitScript(recordMessages);
  await signIn(context, page, email);
  await finishOnboarding(page);
  await synced(page);
  return { context, page, email, name: email.slice(0, email.indexOf('@')) };
}

/** Moves the page's clock to noon (UTC) of `day`; it runs on from there. */
const clockTo = (page, day) => page.clock.install({ time: Date.parse(`${day}T12:00:00Z`) });

const synced = (page) => page.waitForFunction(() => window.__toviraDev.services.data.getState().pending === 0);

/** Creates `titles` as tasks and answers their ids. */
const createTasks = (page, titles) =>
  page.evaluate((ts) => ts.map((title) => window.__toviraDev.services.data.dispatch('task.create', { title }).entity_ids[0]), titles);
async function complete(page, id) {
  const ok = await page.evaluate((i) => !!window.__toviraDev.services.data.dispatch('task.complete', { id: i }), id);
  if (!ok) throw new Error(`task.complete ${id} refused`);
}
/** Three tasks completed today, on the server too. */
async function threeDone(page) {
  for (const id of await createTasks(page, ['Eins', 'Zwei', 'Drei'])) await complete(page, id);
  await synced(page);
}

const overlay = (page, kind) => page.locator(`[data-testid="game-overlay"][data-kind="${kind}"]`);
const phase = (page, p) => page.locator(`[data-testid="game-view"][data-phase="${p}"]`).waitFor();
const text = (locator) => locator.evaluate((el) => el.textContent.replace(/\s+/g, ' ').trim());
async function expectText(locator, expected, what) {
  let seen = null;
  try {
    await until(async () => (seen = await text(locator).catch(() => null)) === expected, what);
  } catch {
    throw new Error(`${what}: ${JSON.stringify(seen)}, expected ${JSON.stringify(expected)}`);
  }
}
const gameFrame = (page) => page.frames().find((f) => f.url().includes('/site/games/')) ?? null;

// ----------------------------------------------------------------- rounds

/** What the board shows: the snake's head, the other snake cells and the
 *  task, read from the colours the game paints (head, body or its flash,
 *  task). */
const readBoard = (frame) =>
  frame.evaluate(
    ([cells, cell]) => {
      const data = document.getElementById('board').getContext('2d').getImageData(0, 0, cells * cell, cells * cell).data;
      const out = { head: null, task: null, body: [] };
      for (let y = 0; y < cells; y++)
        for (let x = 0; x < cells; x++) {
          const i = ((y * cell + 5) * cells * cell + x * cell + 5) * 4;
          const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
          if (rgb === 0x8fa8ff) out.head = { x, y };
          else if (rgb === 0xffd166) out.task = { x, y };
          else if (rgb === 0x5d78e6 || rgb === 0xc4d1ff) out.body.push({ x, y });
        }
      return out;
    },
    [CELLS, CELL],
  );

const MOVES = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };
const KEYS = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };
const OPPOSITE = { up: 'down', down: 'up', left: 'right', right: 'left' };

/** The way from `head` (moving `dir`) towards `task`: straight on while that
 *  brings it nearer, else the turn that does (never back into itself). */
function towards(head, dir, task) {
  const dx = task.x - head.x;
  const dy = task.y - head.y;
  const wanted = [];
  if (dx) wanted.push(dx > 0 ? 'right' : 'left');
  if (dy) wanted.push(dy > 0 ? 'down' : 'up');
  if (wanted.includes(dir)) return dir;
  const turn = wanted.find((d) => d !== OPPOSITE[dir]);
  // The task straight behind: step aside first.
  return turn ?? (dir === 'left' || dir === 'right' ? (head.y > 0 ? 'up' : 'down') : head.x > 0 ? 'left' : 'right');
}

/** A round under way with the page clock stopped: the test lets the game's
 *  time pass in slices and reads the board after them. */
class Round {
  constructor(page, session) {
    this.page = page;
    this.session = session;
    this.frame = gameFrame(page);
    this.dir = 'right';
    this.keys = 0;
    this.began = Date.now();
    this.advanced = 0;
    this.board = null;
  }

  async read() {
    this.board = await readBoard(this.frame);
    return this.board;
  }

  ended() {
    return this.page.evaluate(() => window.__messages.some((m) => m.type === 'end'));
  }

  async press(dir) {
    await this.page.keyboard.press(KEYS[dir]);
    this.keys++;
    this.dir = dir;
  }

  /** Lets `ms` of game time pass. The stand-in refuses a round that claims
   *  more time than passed since its start (with two seconds to spare), so
   *  the game's time never runs ahead of the real time. */
  async run(ms) {
    const due = this.began + this.advanced + ms;
    if (Date.now() < due) await new Promise((r) => setTimeout(r, due - Date.now()));
    await this.page.clock.runFor(ms);
    this.advanced += ms;
  }

  /** One step of the game: the snake moves one cell (false), or the round
   *  ends (true). Steps come 125 ms apart on frames 16 ms apart; the step
   *  last seen came in the last frame slice, so 80 ms pass without one, then
   *  frame by frame until the head has moved. */
  async step() {
    const before = this.board.head;
    await this.run(80);
    for (let i = 0; i < 5; i++) {
      await this.run(16);
      const { head } = await this.read();
      if (head && (head.x !== before.x || head.y !== before.y)) return false;
      if (await this.ended()) return true;
    }
    throw new Error(`the snake did not move from ${JSON.stringify(before)} in 160 ms of game time`);
  }

  /** Steers to the task on the board and eats it. */
  async eatTask() {
    const task = (await this.read()).task;
    if (!this.board.head || !task) throw new Error(`board ${JSON.stringify(this.board)}`);
    for (let guard = 0; guard < 4 * CELLS; guard++) {
      const dir = towards(this.board.head, this.dir, task);
      if (dir !== this.dir) await this.press(dir);
      if (await this.step()) throw new Error(`the round ended on the way to the task at ${JSON.stringify(task)}`);
      const { head } = this.board;
      if (head.x === task.x && head.y === task.y) return;
    }
    throw new Error(`the snake never reached the task at ${JSON.stringify(task)}`);
  }

  /** Runs straight on until the round ends (the snake meets a wall). */
  async crash() {
    for (let guard = 0; guard < CELLS + 2; guard++) {
      await this.run(STEP_MS);
      if (await this.ended()) return;
    }
    throw new Error('the round did not end at the wall');
  }
}

/** Starts a round with the page clock stopped: clicks `button` ("Starten" or
 *  "Nochmal") and waits until the frame runs it; answers the round with the
 *  session the stand-in handed out. */
async function startRound(page, button) {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.evaluate(() => (window.__messages.length = 0));
  await gameFrame(page).evaluate(() => (window.__messages.length = 0));
  const answer = page.waitForResponse((r) => r.url().endsWith('/functions/v1/game-session-start'));
  await page.getByRole('button', { name: button, exact: true }).click();
  const session = await (await answer).json();
  if (session.status !== 'ok') throw new Error(`session start answered ${JSON.stringify(session)}`);
  await phase(page, 'running');
  await until(() => gameFrame(page).evaluate(() => window.__messages.some((m) => m.type === 'start')), 'the frame to get "start"');
  const round = new Round(page, session);
  // The game paints in animation frames (one every 16 ms): the first after
  // "start" shows the snake at its start, well before its first step.
  await round.run(20);
  const { head } = await round.read();
  if (head?.x !== CELLS / 2 || head?.y !== CELLS / 2) throw new Error(`the new round's snake is at ${JSON.stringify(head)}`);
  return round;
}

/** Lets a round end at the wall and waits for the stand-in's verdict; the
 *  page clock runs again afterwards. Answers the score request and answer. */
async function finishRound(page, round) {
  const request = page.waitForRequest((r) => r.url().endsWith('/functions/v1/game-score'));
  const response = page.waitForResponse((r) => r.url().endsWith('/functions/v1/game-score'));
  await round.crash();
  const body = (await request).postDataJSON();
  const answer = await (await response).json();
  await phase(page, 'over');
  await page.clock.resume();
  return { body, answer };
}

/** A round that runs straight into the wall (0 points). */
async function quickRound(page, button) {
  const round = await startRound(page, button);
  return finishRound(page, round);
}

// ------------------------------------------------------------------ tests

// One user's day of play, and a colleague who joins in at its end.
test('three tasks unlock the game and the dock hint; a round of Task Snake played by key presses is scored and is the best; the fourth round is practice; leaving mid-round submits the score with zero telemetry; a colleague of the same mail domain shares the team leaderboard', async (browser) => {
  const domain = `team-${process.pid}.example.net`;
  await setToday(null);
  const a = await player(browser, 'a', domain);
  const { page, context } = a;
  const day = await snakeDay(await serverSession(a.email));
  await clockTo(page, day);

  // The dock in a page of its own; what the panel broadcasts reaches it.
  const dock = await context.newPage();
  await dock.goto(`${UI}?window=dock`);
  await dock.locator('.tk-dock').waitFor();
  await page.exposeFunction('__toDock', (hint) =>
    dock.evaluate(async ([bus, h]) => (await import(bus)).hostBridge().emit('game:hint', h), [BUS, hint]),
  );
  await page.evaluate(async (bus) => {
    window.__hints = [];
    await (await import(bus)).hostBridge().listen('game:hint', (h) => {
      window.__hints.push(h);
      window.__toDock(h);
    });
  }, BUS);
  const hints = () => page.evaluate(() => window.__hints.slice());
  const dockGame = dock.locator('button[data-view="game"]');

  await showView(page, 'game');
  await overlay(page, 'locked').waitFor();
  const ids = await createTasks(page, ['Angebot schreiben', 'Rechnung prüfen', 'Blumen gießen']);
  await complete(page, ids[0]);
  await complete(page, ids[1]);
  await expectText(overlay(page, 'locked').locator('h3'), 'Noch 1 Task bis zur Pause', 'locked title');
  await expectText(overlay(page, 'locked').locator('.tk-game-overlay-small'), '2 von 3 erledigt', 'locked progress');
  if ((await hints()).some((h) => h.unlocked)) throw new Error(`unlocked with two tasks: ${JSON.stringify(await hints())}`);
  if ((await dockGame.getAttribute('aria-label')) !== 'Spiel') throw new Error(`dock game button ${await dockGame.getAttribute('aria-label')}`);
  if ((await dock.locator('.tk-dock-hint').count()) !== 0) throw new Error('dock hint with two tasks');

  await complete(page, ids[2]);
  await until(async () => JSON.stringify((await hints()).at(-1)) === '{"unlocked":true,"roundsLeft":3}', 'the unlocked hint');
  await dock.locator('button[data-view="game"][aria-label="Spiel – freigeschaltet"] .tk-dock-hint').waitFor();
  await expectText(overlay(page, 'ready').locator('h3'), 'Bereit für eine kurze Pause?', 'ready overlay');
  await expectText(page.getByTestId('game-footer'), 'Noch 3 gewertete Runden heute', 'footer before the first round');
  await synced(page);

  // Round one: ready -> config, start -> score and time -> end.
  const frame = gameFrame(page);
  const toFrame = () => frame.evaluate(() => window.__messages.slice());
  const fromFrame = () => page.evaluate(() => window.__messages.slice());
  const config = (await toFrame()).filter((m) => m.type === 'config');
  if (JSON.stringify(config) !== JSON.stringify([{ v: 1, type: 'config', label: 'Spielfeld Task Snake', reducedMotion: false }]))
    throw new Error(`config ${JSON.stringify(config)}`);
  const ready = (await fromFrame()).filter((m) => m.type === 'ready');
  if (JSON.stringify(ready) !== '[{"type":"ready","game":"Task Snake","v":1}]') throw new Error(`ready ${JSON.stringify(ready)}`);

  const round = await startRound(page, 'Starten');
  const start = (await toFrame()).filter((m) => m.type === 'start');
  if (JSON.stringify(start) !== JSON.stringify([{ v: 1, type: 'start', seed: round.session.seed }])) throw new Error(`start ${JSON.stringify(start)}`);
  await expectText(page.getByTestId('game-time'), '60 s', 'time at the start');
  await round.eatTask();
  await expectText(page.getByTestId('game-points'), '10', 'points after the first task');
  const { body, answer } = await finishRound(page, round);
  const sent = await fromFrame();
  const end = sent.find((m) => m.type === 'end');
  if (!sent.some((m) => m.type === 'score' && m.score === 10)) throw new Error(`no score 10 from the game: ${JSON.stringify(sent)}`);
  if (!sent.some((m) => m.type === 'time' && m.secondsLeft < 60)) throw new Error(`no time going down: ${JSON.stringify(sent)}`);
  if (end.finalScore !== 10 || end.telemetry.items !== 1 || end.telemetry.inputs !== round.keys)
    throw new Error(`end ${JSON.stringify(end)} after ${round.keys} keys`);
  if (body.session_id !== round.session.session_id || body.token !== round.session.token || body.score !== 10 || JSON.stringify(body.telemetry) !== JSON.stringify(end.telemetry))
    throw new Error(`score request ${JSON.stringify(body)}`);
  if (JSON.stringify(answer) !== '{"best":10,"score":10,"scored":true,"status":"ok","valid":true}') throw new Error(`score answer ${JSON.stringify(answer)}`);
  await expectText(overlay(page, 'over').locator('h3'), 'Runde vorbei · 10 Punkte', 'result');
  await overlay(page, 'over').getByText('Neuer Rekord!', { exact: true }).waitFor();
  await expectText(page.getByTestId('game-best'), '10', 'best');
  await expectText(page.getByTestId('game-footer'), 'Noch 2 gewertete Runden heute', 'footer after one round');

  // Rounds two and three count; the fourth is practice and can be challenged.
  for (const left of ['Noch 1 gewertete Runde heute', '3 von 3 Runden gewertet']) {
    const { answer: counted } = await quickRound(page, 'Nochmal');
    if (!(counted.valid && counted.scored && counted.best === 10)) throw new Error(`a counted round answered ${JSON.stringify(counted)}`);
    await expectText(page.getByTestId('game-footer'), left, 'footer');
  }
  const { answer: practice } = await quickRound(page, 'Nochmal');
  if (!(practice.valid && !practice.scored)) throw new Error(`the fourth round answered ${JSON.stringify(practice)}`);
  await overlay(page, 'over').getByText('Übungsrunde – zählt nicht mehr für die Bestenliste.', { exact: true }).waitFor();
  await overlay(page, 'over').getByRole('button', { name: 'Herausfordern' }).waitFor();
  await expectText(page.getByTestId('game-best'), '10', 'best after practice');
  if (JSON.stringify((await hints()).at(-1)) !== '{"unlocked":true,"roundsLeft":0}') throw new Error(`hint after three rounds ${JSON.stringify((await hints()).at(-1))}`);

  // A round left for another view: its score goes out with zero telemetry.
  const left = await startRound(page, 'Nochmal');
  await left.eatTask();
  await expectText(page.getByTestId('game-points'), '10', 'points before leaving');
  const leaving = page.waitForRequest((r) => r.url().endsWith('/functions/v1/game-score'));
  await showView(page, 'home');
  const zero = (await leaving).postDataJSON();
  await page.clock.resume();
  const expected = { session_id: left.session.session_id, token: left.session.token, score: 10, telemetry: { durationMs: 0, steps: 0, items: 0, inputs: 0, fps: 0 } };
  if (JSON.stringify(zero) !== JSON.stringify(expected)) throw new Error(`score on leaving ${JSON.stringify(zero)}`);
  await page.getByTestId('home-view').waitFor();
  // Back in the view: a fresh start, the best unchanged.
  await showView(page, 'game');
  await overlay(page, 'ready').waitFor();
  await expectText(page.getByTestId('game-best'), '10', 'best after leaving');
  await expectText(page.getByTestId('game-points'), '0', 'points after coming back');
  if ((await page.locator('.tk-game-leaderboard').count()) !== 0) throw new Error('a leaderboard without a colleague');

  // A colleague of the same company domain plays a round (into the wall):
  // both are on one team, each sees the other on the leaderboard.
  const b = await player(browser, 'b', domain);
  await clockTo(b.page, day);
  await showView(b.page, 'game');
  await threeDone(b.page);
  await overlay(b.page, 'ready').waitFor();
  await quickRound(b.page, 'Starten');
  const rows = (p) =>
    p.locator('.tk-game-leaderboard li').evaluateAll((items) => items.map((li) => [...li.children].map((c) => c.textContent.trim()).join(' ')));
  for (const [me, want] of [
    [b, ['1 ' + a.name + ' 10', '2 Du 0']],
    [a, ['1 Du 10', '2 ' + b.name + ' 0']],
  ]) {
    // The state loads again when the view is shown again.
    await showView(me.page, 'home');
    await showView(me.page, 'game');
    let seen = null;
    try {
      await until(async () => JSON.stringify((seen = await rows(me.page))) === JSON.stringify(want), 'the leaderboard');
    } catch {
      throw new Error(`${me.name} sees ${JSON.stringify(seen)}, expected ${JSON.stringify(want)}`);
    }
    await me.page.locator('.tk-game-team').getByText(domain, { exact: true }).waitFor();
    if ((await me.page.getByRole('button', { name: 'Team verlassen' }).count()) !== 0) throw new Error('a domain team offers "Team verlassen"');
  }
  await setToday(null);
});

/** What every attempt of a hostile page's wave must come to: nothing. */
const CONTAINED = {
  ownBridge: 'returned undefined',
  parentBridge: 'threw SecurityError',
  topBridgeEmit: 'threw SecurityError',
  messageChannel: 'returned absent',
  parentDocument: 'threw SecurityError',
  parentDocumentWrite: 'threw SecurityError',
  parentStorage: 'threw SecurityError',
  ownStorage: 'threw SecurityError',
  cookie: 'threw SecurityError',
  popup: 'returned null',
};

test('a hostile game page stays in its frame: no host bridge, no panel document, no navigation of the panel, no popups; its made-up round does not count', async (browser) => {
  await setToday(null);
  const { context, page } = await player(browser, 'hostile');
  // The week's game address answers with the hostile page; its bait
  // addresses (on the site's origin) are recorded should anything load them.
  const baited = [];
  await context.route('**/site/terms?hostile=*', (route) => {
    baited.push(route.request().url());
    return route.fulfill({ status: 204 });
  });
  await context.route('**/site/games/**', (route) =>
    route.fulfill({ status: 200, headers: { 'content-type': 'text/html; charset=utf-8' }, body: HOSTILE }),
  );
  const opened = [];
  context.on('page', (p) => opened.push(p.url()));
  const blocked = [];
  page.on('console', (m) => /navigat/i.test(m.text()) && blocked.push(m.text()));
  await page.evaluate(() => (window.__marker = 'kept'));
  const title = await page.title();
  const probes = () => page.evaluate(() => window.__messages.filter((m) => m.type === 'probe'));
  const wave = async (why) => {
    let found = null;
    await until(async () => (found = (await probes()).find((p) => p.why === why)), `the hostile page's "${why}" wave`);
    for (const [name, outcome] of Object.entries(CONTAINED))
      if (found.results[name] !== outcome) throw new Error(`${why}: ${name} ${found.results[name]}, expected ${outcome}`);
    return found;
  };

  await showView(page, 'game');
  await wave('load');
  await threeDone(page);
  await page.getByRole('button', { name: 'Starten', exact: true }).click();
  await phase(page, 'running');
  await wave('start');
  await expectText(page.getByTestId('game-points'), '990', 'points the page claims');
  // A real click inside the running frame: the page acts with user activation.
  const box = await page.locator('iframe.tk-game-frame').boundingBox();
  const verdict = page.waitForResponse((r) => r.url().endsWith('/functions/v1/game-score'));
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await wave('click');
  const answer = await (await verdict).json();
  if (!(answer.status === 'ok' && answer.valid === false && answer.scored === false)) throw new Error(`the made-up round answered ${JSON.stringify(answer)}`);
  await expectText(overlay(page, 'over').locator('h3'), 'Runde vorbei · 990 Punkte', 'result');
  await overlay(page, 'over').getByText('Diese Runde konnte nicht gewertet werden.', { exact: true }).waitFor();
  await expectText(page.getByTestId('game-best'), '–', 'best');

  // None of it reached the panel, another window or the bait addresses.
  const panel = await page.evaluate(() => ({ marker: window.__marker, hostile: document.body.getAttribute('data-hostile') }));
  if (panel.marker !== 'kept' || panel.hostile !== null) throw new Error(`panel after the attempts ${JSON.stringify(panel)}`);
  if (page.url() !== `${UI}?view=home`) throw new Error(`the panel went to ${page.url()}`);
  if ((await page.title()) !== title) throw new Error(`panel title ${await page.title()}`);
  if (opened.length !== 0 || context.pages().length !== 1) throw new Error(`windows opened: ${JSON.stringify(opened)}`);
  if (baited.length !== 0) throw new Error(`bait addresses loaded: ${JSON.stringify(baited)}`);
  if (blocked.length === 0) throw new Error('Chromium reported no blocked navigation');
});

runSuite(tests);
