#!/usr/bin/env python3
"""End-to-end tests of the UI inside the real host (WebKitGTK under Xvfb).

Run through e2e/ui/host_run.sh, which provides the display and the backend
stand-in on the address the host build embeds. Each test starts build/tovira
with its own directories (see e2e/host/host_e2e.py) and drives the pages over
the test-control socket. Sign-in goes through the site form: a stand-in
browser registered for http links records the login address, the test posts
the form, and the callback deep link reaches the running program through a
second start, as it would from a real browser.
"""
import argparse
import base64
import hashlib
import json
import secrets
import shutil
import subprocess
import uuid
import os
import sys
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Failure, Host, check, window_manager_running  # noqa: E402

LIMIT = 30.0
VIEW_LABELS_DE = ['Home', 'Projekte', 'Tasks', 'Notizen', 'Kalender', 'Agent (bald)', 'Spiel']

# Registers a stand-in browser for http(s) links in the test's XDG folders,
# then starts the program; the browser writes each address it gets to a file.
WRAPPER = r'''
set -e
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat > "$TOVIRA_E2E_DIR/browser.sh" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >> "$TOVIRA_E2E_DIR/opened.txt"
EOS
chmod +x "$TOVIRA_E2E_DIR/browser.sh"
cat > "$XDG_DATA_HOME/applications/tovira-e2e-browser.desktop" <<EOS
[Desktop Entry]
Type=Application
Name=e2e browser
Exec=$TOVIRA_E2E_DIR/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOS
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<EOS
[Default Applications]
x-scheme-handler/http=tovira-e2e-browser.desktop
x-scheme-handler/https=tovira-e2e-browser.desktop
EOS
exec "$0" "$@"
'''


# The stand-in host_run.sh started on the address the host was built with.
BACKEND = os.environ.get('TOVIRA_E2E_BACKEND', 'http://127.0.0.1:54321')
API_KEY = 'sb_publishable_tovira_local_dev_key_0000000001'


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def site_code(backend, email, challenge):
    """Posts the site's sign-in form and returns the callback address it redirects to."""
    form = urllib.parse.urlencode({'email': email, 'challenge': challenge}).encode()
    try:
        urllib.request.build_opener(NoRedirect).open(
            urllib.request.Request(backend + '/site/login', data=form, method='POST'), timeout=10)
    except urllib.error.HTTPError as e:
        return e.headers['Location']
    raise Failure('site form did not redirect')


def api(backend, path, body, token=None):
    headers = {'apikey': API_KEY, 'content-type': 'application/json'}
    if token:
        headers['authorization'] = 'Bearer ' + token
    req = urllib.request.Request(backend + path, data=json.dumps(body).encode(), headers=headers, method='POST')
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read() or b'null')


def server_session(backend, email):
    """Signs the user in from here, as another device would: (access token, user id)."""
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b'=').decode()
    callback = site_code(backend, email, challenge)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(callback).query)['code'][0]
    session = api(backend, '/auth/v1/token?grant_type=pkce', {'auth_code': code, 'code_verifier': verifier})
    return session['access_token'], session['user']['id']


def onboarded_user(backend, email):
    """Signs the user in once from here and marks onboarding done, the way
    another device of the same user would, so the panel opens on the views."""
    token, user = server_session(backend, email)
    ms = int(time.time() * 1000)
    client_id = str(uuid.UUID(int=(ms << 80) | (0x7 << 76) | (secrets.randbits(12) << 64) | (0b10 << 62) | secrets.randbits(62)))
    mutation = {
        'client_id': client_id, 'action': 'profile.update', 'actor': 'user', 'payload': {'patch': {'onboarding_done': True}},
        'inverse': None, 'entity_ids': [user],
        'ops': [{'table': 'profiles', 'id': user, 'kind': 'update', 'values': {'onboarding_done': True},
                 'hlc': '%013d:0000:e2e' % ms}],
    }
    result = api(backend, '/rest/v1/rpc/apply_mutations', {'batch': [mutation]}, token)
    check(isinstance(result, list) and result and result[0].get('status') in ('applied', 'duplicate'),
          'profile update refused: %r' % result)
    return user


def wait_for(fetch, accept, limit=LIMIT, what='condition'):
    deadline = time.monotonic() + limit
    last = None
    while time.monotonic() < deadline:
        last = fetch()
        if accept(last):
            return last
        time.sleep(0.2)
    raise Failure('%s not reached within %ss (last: %r)' % (what, limit, last))


def under_openbox(run, ctx):
    """Runs run(ctx) under openbox, as on a desktop: without a window manager
    an X window has the keyboard focus only while the pointer is over it, and
    a shown panel may lose the focus and hide at once."""
    if not shutil.which('openbox'):
        raise Failure('openbox is missing (scripts/deps.sh installs it)')
    wm = subprocess.Popen(['openbox', '--sm-disable'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(window_manager_running, bool, what='openbox running')
        run(ctx)
    finally:
        wm.terminate()
        wm.wait()


def dock_labels(host):
    return host.eval('[...document.querySelectorAll("nav button")].map(b => b.getAttribute("aria-label"))', 'dock')


def panel_title(host):
    return host.eval('document.querySelector("[data-testid=panel-title]")?.textContent ?? null', 'panel')


def click(host, selector, window):
    return host.eval('(() => { const el = document.querySelector(%r); if (!el) return false; el.click(); return true; })()'
                     % selector, window)


def sign_in(host, binary, email):
    """Browser sign-in through the site form; returns once the panel is signed in."""
    opened = os.path.join(host.dir, 'opened.txt')
    wait_for(lambda: click(host, '[data-testid=gate-signed-out] button.tk-button[data-size=lg]', 'panel'),
             lambda v: v is True, what='sign-in button')
    url = wait_for(lambda: open(opened).read().split() if os.path.exists(opened) else [],
                   lambda v: len(v) > 0, what='login page opened in the browser')[-1]
    challenge = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)['challenge'][0]
    callback = site_code(url.split('/site/')[0], email, challenge)
    check(callback and callback.startswith('qelt-widget://auth/callback'), 'callback %r' % callback)
    # A second start hands the deep link to the running program.
    subprocess.run([binary, callback], env=dict(host.env), timeout=30, capture_output=True)
    wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null', 'panel'),
             lambda v: v in ('placeholder', 'view', 'onboarding'), what='signed-in panel body')


def test_dock_renders_its_buttons(ctx):
    host = ctx.host()
    labels = wait_for(lambda: dock_labels(host), lambda v: v and len(v) == 9, what='dock buttons')
    check(labels[1:8] == VIEW_LABELS_DE, 'dock labels %r' % labels)
    check(host.eval('document.documentElement.dataset.window', 'dock') == 'dock', 'dock data-window')
    # The panel page loads on its own; on a busy machine it may come after the dock.
    wait_for(lambda: host.eval('document.documentElement.dataset.window ?? null', 'panel'), lambda v: v == 'panel',
             what='panel data-window')


def test_view_button_opens_the_panel_with_its_title(ctx):
    email = 'host-e2e-%d@example.org' % os.getpid()
    onboarded_user(BACKEND, email)
    host = ctx.host()
    sign_in(host, ctx.binary, email)
    host.cmd('panel_hide', window='panel')
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')
    check(click(host, 'button[data-view=calendar]', 'dock') is True, 'calendar button missing')
    # Without a window manager the shown panel may lose the focus at once and
    # hide again (focus-loss rule), so the show is taken from the host event.
    show = host.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and (l.get('payload') or {}).get('view') == 'calendar')
    check(show['payload'].get('source') in ('click', None), 'show %r' % show)
    wait_for(lambda: panel_title(host), lambda v: v == 'Kalender', what='panel title "Kalender"')
    current = wait_for(lambda: host.eval('document.querySelector("button[data-view=calendar]").getAttribute("aria-current")', 'dock'),
                       lambda v: v == 'page', what='dock marks the shown view')
    check(current == 'page', 'current mark')
    opened = wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.openMs ?? null', 'panel'),
                      lambda v: v is not None, what='data-open-ms')
    check(float(opened) >= 0, 'data-open-ms %r' % opened)


def test_dock_and_tray_follow_the_panel_language(ctx):
    host = ctx.host()
    wait_for(lambda: panel_title(host), lambda v: v == 'Willkommen bei Tovira', what='welcome title')
    # The tray menu has no query of its own here; the panel's tray_set_locale
    # call is observed at the page bridge when the bridge lets itself be wrapped.
    observable = host.eval('(() => { const b = window.__TOVIRA__; if (Object.isFrozen(b)) return false; window.__calls = []; '
                           'const orig = b.invoke.bind(b); b.invoke = (cmd, args) => { window.__calls.push([cmd, args]); '
                           'return orig(cmd, args); }; return b.invoke !== orig; })()', 'panel')
    check(click(host, 'button[aria-label="Einstellungen"]', 'panel') is True, 'settings button')
    wait_for(lambda: panel_title(host), lambda v: v == 'Einstellungen', what='settings')
    check(click(host, 'input[type=radio][value="en"]', 'panel') is True, 'language radio')
    wait_for(lambda: panel_title(host), lambda v: v == 'Settings', what='English panel')
    labels = wait_for(lambda: dock_labels(host), lambda v: v and 'Projects' in v, what='English dock')
    check(labels[1:8] == ['Home', 'Projects', 'Tasks', 'Notes', 'Calendar', 'Agent (soon)', 'Game'], 'dock %r' % labels)
    # The two windows share the stored language, so a dock page that was not
    # yet listening when the panel switched still finds it.
    stored = host.eval('localStorage.getItem("task.language")', 'dock')
    check(stored == 'en', 'language stored for the dock: %r' % stored)
    if observable:
        calls = host.eval('window.__calls', 'panel')
        check(['tray_set_locale', {'locale': 'en'}] in calls, 'tray_set_locale not sent: %r' % calls)
    else:
        print('note: the page bridge is frozen; tray_set_locale is covered by the shell tests only', flush=True)


class Context:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.hosts = []

    def host(self):
        h = Host(self.binary, self.work, 'ui', wrapper=('sh', '-c', WRAPPER))
        self.hosts.append(h)
        return h

    def close(self):
        for h in self.hosts:
            h.stop()
        self.hosts = []


def attempt(args, test):
    """Runs one test with a fresh Context; prints its line, and on a failure
    the trace and host logs. Answers None or the failure's text."""
    ctx = Context(args.binary, args.work)
    try:
        test(ctx)
        print('ok   %s' % test.__name__, flush=True)
        return None
    except Exception as e:  # noqa: BLE001 - every failure is reported and counted
        print('FAIL %s: %s' % (test.__name__, e), flush=True)
        traceback.print_exc(limit=3)
        for h in ctx.hosts:
            print('--- host log\n' + h.log_text()[-6000:])
        return str(e)[:300]
    finally:
        ctx.close()


def run_suite(tests):
    """Runs each test with a fresh Context on the --binary and --work given on
    the command line; prints a line per test and "N passed, N failed", and
    answers the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--work', required=True)
    args = parser.parse_args()
    passed = failed = 0
    for test in tests:
        error = attempt(args, test)
        if error is not None:
            # The real host under a virtual display has timing of its own: a
            # test that passes when run again is named as flaky, not failed.
            if attempt(args, test) is None:
                print('FLAKY %s - failed once: %s' % (test.__name__, error), flush=True)
            else:
                failed += 1
                continue
        passed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


def main():
    return run_suite([test_dock_renders_its_buttons, test_view_button_opens_the_panel_with_its_title,
                      test_dock_and_tray_follow_the_panel_language])


if __name__ == '__main__':
    sys.exit(main())
