// Pictures of the weekly game view (locked, ready, a round under way with a
// stand-in game page, the result with the team section) in both themes and
// both languages. Run with gallery.sh's environment (UI_URL); writes PNG
// files to GALLERY_DIR (default docs/gallery). Prints one line per picture.
//
// The backend stand-in does not serve the game yet: the page's game requests
// and the game page itself are answered here, in the browser context.
import { freshEmail, galleryLooks, launch, openPage, PANEL, picturesDir, shooter, signIn } from './looks.mjs';

const out = picturesDir();
const looks = galleryLooks();
const shot = shooter(out);

/** A stand-in game page: a snake on a grid once "start" arrives; it reports
 *  a score and the time left, and ends the round when "right" is let go. */
const GAME_PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:transparent;overflow:hidden}
#b{position:absolute;inset:0;display:grid;grid-template-columns:repeat(12,1fr);grid-template-rows:repeat(12,1fr);gap:2px;padding:6px;box-sizing:border-box}
#b i{border-radius:4px;background:rgba(128,128,150,.10)}
#b i.s{background:#8fa8ff}#b i.h{background:#5d7cf0}#b i.f{background:#5ccb8a;border-radius:50%}
</style></head><body><div id="b"></div><script>
const b=document.getElementById('b');const cells=[];for(let i=0;i<144;i++){const c=document.createElement('i');b.appendChild(c);cells.push(c);}
const post=(m)=>parent.postMessage(Object.assign({v:1},m),'*');
function draw(){[[5,3],[5,4],[5,5],[6,5],[7,5],[7,6]].forEach(([r,c],i,a)=>cells[r*12+c].className=i===a.length-1?'h':'s');[[2,9],[9,2],[10,8]].forEach(([r,c])=>cells[r*12+c].className='f');}
addEventListener('message',(e)=>{const m=e.data;if(!m||m.v!==1)return;
if(m.type==='start'){draw();post({type:'score',score:12});post({type:'time',secondsLeft:38});}
if(m.type==='input'&&m.key==='right'&&m.pressed===false){post({type:'end',finalScore:12,telemetry:{durationMs:22000,steps:300,items:4,inputs:9,fps:60}});}});
post({type:'ready',game:'Task Snake'});
</script></body></html>`;

const TEAM = {
  de: { name: 'Kernteam Website', players: ['Ada', 'Jonas', 'Mia'] },
  en: { name: 'Website core team', players: ['Ada', 'Jonas', 'Mia'] },
};

/** Answers the game requests of the page from `world`, which the scenes change. */
async function fakeGame(context, world) {
  const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*', 'access-control-allow-methods': 'POST, OPTIONS' };
  const json = (route, body) => route.fulfill({ status: 200, headers: { ...cors, 'content-type': 'application/json' }, body: JSON.stringify(body) });
  const api = (path, answer) =>
    context.route(`**${path}`, (route) => (route.request().method() === 'OPTIONS' ? route.fulfill({ status: 204, headers: cors }) : json(route, answer())));
  await api('/rest/v1/rpc/game_state', () => world.state());
  await api('/functions/v1/game-session-start', () => ({
    status: 'ok', session_id: 'gallery-session', token: 'gallery-token', seed: 4242,
    game_key: 'task-snake', bundle_version: '1.0.0', week_start: world.weekStart, scored: true,
  }));
  await api('/functions/v1/game-score', () => {
    world.played = true;
    return { status: 'ok', valid: true, scored: true, score: 12, best: 12 };
  });
  await api('/rest/v1/rpc/challenge_create', () => 'WEEK-12');
  await api('/rest/v1/rpc/team_join', () => null);
  await context.route('**/games/task-snake/1.0.0', (route) => route.fulfill({ status: 200, headers: { 'content-type': 'text/html' }, body: GAME_PAGE }));
}

function worldFor(lang, today, weekStart, userId) {
  const team = TEAM[lang];
  const world = {
    weekStart,
    played: false,
    state() {
      return {
        timezone: 'Europe/Berlin', today, done_today: 1, scored_today: this.played ? 1 : 0, unlocked: false,
        scored_left: this.played ? 2 : 3,
        week: { week_start: weekStart, game_key: 'task-snake', bundle_version: '1.0.0' },
        next_game_key: 'inbox-breakout', best: this.played ? 12 : 9,
        team: this.played
          ? {
              id: 'team-1', name: team.name, invite_token: 'join-4711', by_domain: false, week_start: weekStart, goal: 40, progress: 27,
              leaderboard: [
                { user_id: 'p1', name: team.players[0], score: 31 },
                { user_id: userId, name: team.players[2], score: 12 },
                { user_id: 'p2', name: team.players[1], score: 8 },
              ],
            }
          : null,
      };
    },
  };
  return world;
}

const browser = await launch();
let failed = 0;
try {
  for (const word of looks) {
    const [lang, theme] = word.split('-');
    const look = { lang, theme };
    const en = lang === 'en';
    try {
      const { context, page } = await openPage(browser, { query: '?view=game', ...look });
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await signIn(context, page, freshEmail(`game-${word}`), look);
      const { today, weekStart, userId } = await page.evaluate(() => {
        const s = window.__toviraDev.services.data.getState();
        const today = new Intl.DateTimeFormat('en-CA', { timeZone: s.profile.timezone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(Date.now());
        const d = new Date(`${today}T00:00:00Z`);
        const monday = new Date(d.getTime() - ((d.getUTCDay() + 6) % 7) * 86_400_000).toISOString().slice(0, 10);
        return { today, weekStart: monday, userId: s.profile.id };
      });
      await fakeGame(context, worldFor(lang, today, weekStart, userId));
      // Open the view again so its first load meets the fake answers.
      await page.getByRole('button', { name: en ? 'Settings' : 'Einstellungen' }).click();
      await page.getByRole('button', { name: en ? 'Settings' : 'Einstellungen' }).click();
      await page.getByTestId('game-overlay').waitFor();
      await page.setViewportSize({ width: PANEL.width, height: 960 });
      await shot(page, '80-game-locked', look);

      // Three tasks done here unlock the game at once.
      await page.evaluate(() => {
        const data = window.__toviraDev.services.data;
        for (const title of ['A', 'B', 'C']) data.dispatch('task.complete', { id: data.dispatch('task.create', { title }).entity_ids[0] });
      });
      await page.locator('[data-testid="game-overlay"][data-kind="ready"]').waitFor();
      await shot(page, '81-game-ready', look);

      // Joining with an invitation the backend does not know.
      const join = page.getByRole('button', { name: en ? 'Join team' : 'Team beitreten' });
      await join.first().click();
      await page.getByRole('textbox', { name: en ? 'Invitation link' : 'Einladungslink' }).fill('https://tovira.app/team/expired-42');
      await join.last().click();
      await page.locator('.tk-game-team .tk-game-note').waitFor();
      await page.locator('.tk-game-team').scrollIntoViewIfNeeded();
      await shot(page, '84-game-team-join', look);
      await join.first().click();

      await page.getByRole('button', { name: en ? 'Start' : 'Starten' }).click();
      await page.getByTestId('game-time').waitFor();
      await page.locator('[data-testid="game-view"][data-phase="running"]').waitFor();
      await shot(page, '82-game-playing', look);

      await page.getByRole('button', { name: en ? 'Right' : 'Rechts' }).click();
      await page.locator('[data-testid="game-overlay"][data-kind="over"]').waitFor();
      await page.getByRole('button', { name: en ? 'Challenge' : 'Herausfordern' }).click();
      await page.locator('.tk-game-link').waitFor();
      await page.locator('.tk-game-leaderboard').waitFor();
      await page.setViewportSize({ width: PANEL.width, height: 1240 });
      await shot(page, '83-game-over-team', look);
      await page.setViewportSize(PANEL);
      await context.close();
    } catch (e) {
      failed++;
      console.log(`FAIL ${word}: ${String(e?.stack ?? e).split('\n').slice(0, 4).join(' | ')}`);
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
