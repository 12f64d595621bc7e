#!/usr/bin/env python3
"""End-to-end test of time tracking inside the real host (WebKitGTK under
Xvfb, under openbox): a timer started in the task detail keeps counting in
the panel's timer bar across hiding and showing the panel, stops from the
bar, and the finished entry reaches the backend stand-in.

Run through e2e/ui/host_run.sh (display, backend stand-in on the address the
host build embeds); shares the sign-in helpers of host_ui_e2e.py.
"""
import base64
import hashlib
import json
import os
import secrets
import sys
import time
import urllib.parse
import urllib.request
import uuid
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import API_KEY, BACKEND, api, click, panel_title, run_suite, sign_in, site_code, under_openbox, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import check  # noqa: E402

TITLE = 'Angebot schreiben'


def uuid7():
    ms = int(time.time() * 1000)
    return str(uuid.UUID(int=(ms << 80) | (0x7 << 76) | (secrets.randbits(12) << 64) | (0b10 << 62) | secrets.randbits(62)))


def user_with_task(email):
    """Signs the user in from here, marks onboarding done and creates one task
    due today, the way another device of the user would. Answers the access
    token and the task's id."""
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b'=').decode()
    callback = site_code(BACKEND, email, challenge)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(callback).query)['code'][0]
    session = api(BACKEND, '/auth/v1/token?grant_type=pkce', {'auth_code': code, 'code_verifier': verifier})
    token, user = session['access_token'], session['user']['id']
    ms = int(time.time() * 1000)
    task = uuid7()
    # The stand-in's profiles start in Europe/Vienna; "today" there.
    today = datetime.now(timezone.utc).astimezone(ZoneInfo('Europe/Vienna')).date().isoformat()
    batch = [
        {'client_id': uuid7(), 'action': 'profile.update', 'actor': 'user', 'payload': {}, 'inverse': None, 'entity_ids': [user],
         'ops': [{'table': 'profiles', 'id': user, 'kind': 'update', 'values': {'onboarding_done': True}, 'hlc': '%013d:0000:e2e' % ms}]},
        {'client_id': uuid7(), 'action': 'task.create', 'actor': 'user', 'payload': {}, 'inverse': None, 'entity_ids': [task],
         'ops': [{'table': 'tasks', 'id': task, 'kind': 'insert', 'hlc': '%013d:0001:e2e' % ms,
                  'values': {'title': TITLE, 'due_date': today, 'sort_key': 'a0'}}]},
    ]
    result = api(BACKEND, '/rest/v1/rpc/apply_mutations', {'batch': batch}, token)
    check([r.get('status') for r in result] == ['applied', 'applied'], 'seed refused: %r' % result)
    return token, task


def entries(token):
    req = urllib.request.Request(BACKEND + '/rest/v1/time_entries?select=id,task_id,started_at,ended_at,deleted_at',
                                 headers={'apikey': API_KEY, 'authorization': 'Bearer ' + token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def clock(host):
    return host.eval('document.querySelector("[data-testid=timer-bar] .tk-timer-clock")?.textContent ?? null')


def seconds(text):
    h, m, s = (int(x) for x in text.split(':'))
    return h * 3600 + m * 60 + s


def click_label(host, label):
    return host.eval('(() => { const el = [...document.querySelectorAll("button")].find(b => b.getAttribute("aria-label") === %s); '
                     'if (!el) return false; el.click(); return true; })()' % json.dumps(label))


def test_timer_counts_across_hide_and_show_and_reaches_the_server(ctx):
    # Under a window manager, as on a desktop: without one the shown panel
    # may lose the focus at once and hide again.
    under_openbox(track, ctx)


def track(ctx):
    token, task = user_with_task('host-e2e-time-%d@example.org' % os.getpid())
    host = ctx.host()
    sign_in(host, ctx.binary, 'host-e2e-time-%d@example.org' % os.getpid())
    check(click(host, 'button[data-view=tasks]', 'dock') is True, 'tasks button missing')
    wait_for(lambda: panel_title(host), lambda v: v == 'Tasks', what='tasks view')
    opened = wait_for(lambda: host.eval('(() => { const el = [...document.querySelectorAll(".tk-task-title")].find(e => e.textContent === %s); '
                                        'if (!el) return false; el.click(); return true; })()' % json.dumps(TITLE)),
                      lambda v: v is True, what='the task row')
    check(opened, 'task row')
    wait_for(lambda: click_label(host, 'Zeit erfassen für „%s“' % TITLE), lambda v: v is True, what='the start button of the detail')
    first = wait_for(lambda: clock(host), lambda v: v is not None, what='the timer bar')
    label = host.eval('document.querySelector("[data-testid=timer-bar]").getAttribute("aria-label")')
    check(label == 'Laufende Zeiterfassung: %s' % TITLE, 'bar label %r' % label)

    host.cmd('panel_hide', window='panel')
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')
    hidden_at = seconds(first)
    host.unsolicited = []
    check(click(host, 'button[data-view=tasks]', 'dock') is True, 'tasks button missing')
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:show')
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is True, what='panel shown again')
    # Still running and still counting after the show: two readings apart.
    later = wait_for(lambda: clock(host), lambda v: v is not None and seconds(v) > hidden_at, what='the bar counting on')
    again = wait_for(lambda: clock(host), lambda v: v is not None and seconds(v) > seconds(later), what='the bar counting once more')
    check(seconds(again) > seconds(later) > hidden_at, 'clock %s then %s then %s' % (first, later, again))

    check(click_label(host, 'Zeiterfassung für „%s“ stoppen' % TITLE) is True, 'stop button of the bar')
    wait_for(lambda: host.eval('document.querySelector("[data-testid=timer-bar]") === null'), lambda v: v is True, what='the bar gone')
    rows = wait_for(lambda: entries(token), lambda rows: len(rows) == 1 and rows[0]['ended_at'] is not None,
                    what='the finished entry on the server')
    row = rows[0]
    check(row['task_id'] == task and row['deleted_at'] is None, 'entry %r' % row)
    started = datetime.fromisoformat(row['started_at'].replace('Z', '+00:00'))
    ended = datetime.fromisoformat(row['ended_at'].replace('Z', '+00:00'))
    check((ended - started).total_seconds() >= seconds(again), 'entry of %r shorter than the clock %s' % (row, again))


def main():
    return run_suite([test_timer_counts_across_hide_and_show_and_reaches_the_server])


if __name__ == '__main__':
    sys.exit(main())
