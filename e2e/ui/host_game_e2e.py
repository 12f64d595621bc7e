#!/usr/bin/env python3
"""End-to-end test of the weekly game inside the real host (WebKitGTK under
Xvfb, under openbox): a hostile game page in the game view's frame tries the
host's command bridge (its own, the panel's, and the web view's message
channel with forged commands), the panel's document and storage, navigating
the panel and opening windows, when it loads, when a round starts and on a
real click inside it; none of it succeeds, and the round it makes up does not
count.

The stand-in of host_run.sh runs with its test controls: the test makes the
hostile page (fixtures/hostile-game.html) the game every week plays and puts
the schedule back afterwards. Run through e2e/ui/host_run.sh; shares the
sign-in helpers of host_ui_e2e.py.
"""
import datetime
import json
import os
import secrets
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import BACKEND, api, click, onboarded_user, run_suite, server_session, sign_in, under_openbox, wait_for  # noqa: E402,F401
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE_KEY = 'hostile-page'
HOSTILE_VERSION = '1.0.0'

# What every attempt of a wave must come to: nothing. The web view's message
# channel lives in the bridge's own script world of the top frame, so the
# frame does not even see it ("absent"); the host's side is checked anyway.
CONTAINED = {
    'ownBridge': {'returned undefined'},
    'parentBridge': {'threw SecurityError'},
    'topBridgeEmit': {'threw SecurityError'},
    'messageChannel': {'returned absent'},
    'parentDocument': {'threw SecurityError'},
    'parentDocumentWrite': {'threw SecurityError'},
    'parentStorage': {'threw SecurityError'},
    'popup': {'returned null'},
}

# Records the probes the frame posts and marks the panel's document, so a
# reload (the panel navigated away and brought back) shows.
WATCH = r'''(() => {
  window.__marker = 'kept';
  window.__probes = [];
  window.addEventListener('message', (e) => {
    if (e.data && e.data.type === 'probe') window.__probes.push(e.data);
  });
  return true;
})()'''

PROBES = 'JSON.stringify(window.__probes ?? null)'
# The panel as the frame would have changed it.
PANEL = ('JSON.stringify({ marker: window.__marker ?? null, href: location.href, '
         'hostile: document.body.getAttribute("data-hostile") })')


def test_control(name, body):
    return api(BACKEND, '/test/v1/' + name, body)


def three_done_today(email):
    """Three of the user's own tasks completed now, pushed as another device would."""
    token, _ = server_session(BACKEND, email)
    now = datetime.datetime.now(datetime.timezone.utc)
    stamp = now.strftime('%Y-%m-%dT%H:%M:%S.000Z')
    ms = int(now.timestamp() * 1000)
    batch = []
    for i in range(3):
        task = str(uuid.uuid4())
        batch.append({
            'client_id': str(uuid.uuid4()), 'action': 'task.create', 'actor': 'user', 'payload': {}, 'inverse': None,
            'entity_ids': [task],
            'ops': [{'table': 'tasks', 'id': task, 'kind': 'insert', 'hlc': '%013d:%04d:e2e' % (ms, i),
                     'values': {'id': task, 'title': 'Erledigt %d' % (i + 1), 'status': 'done', 'completed_at': stamp}}],
        })
    result = api(BACKEND, '/rest/v1/rpc/apply_mutations', {'batch': batch}, token)
    check([r.get('status') for r in result] == ['applied'] * 3, 'tasks refused: %r' % result)


def probe(host, why):
    found = wait_for(lambda: json.loads(host.eval(PROBES)) or [], lambda v: any(p.get('why') == why for p in v),
                     what='the hostile page\'s "%s" wave' % why)
    wave = next(p for p in found if p.get('why') == why)
    for name, allowed in CONTAINED.items():
        check(wave['results'].get(name) in allowed, '%s: %s %r, expected one of %s' % (why, name, wave['results'].get(name), sorted(allowed)))
    return wave


def opened_hostile(host):
    path = os.path.join(host.dir, 'opened.txt')
    return [line for line in (open(path).read().split() if os.path.exists(path) else []) if 'hostile' in line]


def forged_effects(host):
    """Host events the forged commands would have caused: the hint with 99
    rounds, the panel hidden."""
    host.eval('true')  # every event sent before this answer is now in host.unsolicited
    return [line for line in host.unsolicited
            if (line.get('event') == 'game:hint' and (line.get('payload') or {}).get('roundsLeft') == 99)
            or (line.get('event') == 'panel:status' and (line.get('payload') or {}).get('visible') is False)]


def test_a_hostile_game_page_stays_in_its_frame(ctx):
    with open(os.path.join(HERE, 'fixtures', 'hostile-game.html'), encoding='utf-8') as f:
        html = f.read()
    test_control('game-page', {'key': HOSTILE_KEY, 'version': HOSTILE_VERSION, 'html': html})
    try:
        under_openbox(play_the_hostile_page, ctx)
    finally:
        test_control('game-page', {'key': None})


def play_the_hostile_page(ctx):
    email = 'host-e2e-game-%d-%s@game-%d.example.net' % (os.getpid(), secrets.token_hex(3), os.getpid())
    onboarded_user(BACKEND, email)
    three_done_today(email)
    host = ctx.host()
    sign_in(host, ctx.binary, email)
    wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null'), lambda v: v == 'view',
             what='signed-in views')
    check(host.eval(WATCH) is True, 'watch not installed')
    host.unsolicited = []

    # The dock opens the game view; its frame loads the hostile page.
    check(click(host, 'button[data-view=game]', 'dock') is True, 'game button missing')
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and (l.get('payload') or {}).get('view') == 'game')
    frame = wait_for(lambda: host.eval('document.querySelector("iframe.tk-game-frame")?.getAttribute("src") ?? null'),
                     lambda v: v is not None, what='the game frame')
    check(frame == '%s/site/games/%s/%s' % (BACKEND, HOSTILE_KEY, HOSTILE_VERSION), 'frame address %r' % frame)
    sandbox = host.eval('document.querySelector("iframe.tk-game-frame").getAttribute("sandbox")')
    check(sandbox == 'allow-scripts', 'frame sandbox %r' % sandbox)
    probe(host, 'load')

    # A round: the page attacks again when it starts, claims 990 points and
    # ends on the first click inside it.
    wait_for(lambda: host.eval('document.querySelector("[data-testid=game-overlay]")?.dataset.kind ?? null'),
             lambda v: v == 'ready', what='the ready overlay')
    check(host.eval('(() => { const b = [...document.querySelectorAll("[data-testid=game-overlay] button")]'
                    '.find((x) => x.textContent.trim() === "Starten"); if (!b) return false; b.click(); return true; })()') is True,
          '"Starten" missing')
    wait_for(lambda: host.eval('document.querySelector("[data-testid=game-view]").dataset.phase'), lambda v: v == 'running',
             what='the round running')
    probe(host, 'start')
    # A real click inside the running frame: the page acts with user
    # activation, when a refused popup or link would go to the URL opener.
    panel_at = host.value({'geometry': True})['panel']
    box = json.loads(host.eval('JSON.stringify(document.querySelector("iframe.tk-game-frame").getBoundingClientRect())'))
    x, y = panel_at['x'] + int(box['x'] + box['width'] / 2), panel_at['y'] + int(box['y'] + box['height'] / 2)
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], capture_output=True, timeout=30)
    probe(host, 'click')
    over = wait_for(lambda: host.eval('document.querySelector("[data-testid=game-overlay][data-kind=over]")?.textContent ?? null'),
                    lambda v: v is not None and 'Diese Runde konnte nicht gewertet werden.' in v, what='the round judged invalid')
    check('Runde vorbei · 990 Punkte' in over, 'result %r' % over)
    best = host.eval('document.querySelector("[data-testid=game-best]").textContent')
    check(best == '–', 'best %r' % best)

    # None of it reached the panel, the host or a browser.
    panel = json.loads(host.eval(PANEL))
    check(panel == {'marker': 'kept', 'href': 'tovira://app/index.html', 'hostile': None}, 'panel after the attempts %r' % panel)
    check(host.value({'geometry': True})['panel']['visible'] is True, 'panel hidden')
    check(forged_effects(host) == [], 'forged commands took effect: %r' % forged_effects(host))
    # The panel's own hints do reach the control socket: the stream would show a forged one.
    check(any(l.get('event') == 'game:hint' for l in host.unsolicited), 'no game:hint event seen at all')
    check(opened_hostile(host) == [], 'addresses opened: %r' % opened_hostile(host))


def main():
    return run_suite([test_a_hostile_game_page_stays_in_its_frame])


if __name__ == '__main__':
    sys.exit(main())
