#!/usr/bin/env python3
"""End-to-end test of work made offline surviving a revoked session and a
restart of the real host (WebKitGTK under Xvfb), with the session kept in a
real Secret Service (gnome-keyring on a private session bus).

The user signs in, the panel loses the network, three tasks are created,
the user signs out everywhere from another device, the program is killed
and started again on the same profile: the stored session is refused, the
user signs in again, and each task reaches the server exactly once.

Run through e2e/ui/host_run.sh; shares the helpers of host_ui_e2e.py.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import (API_KEY, BACKEND, WRAPPER, api, click, onboarded_user, run_suite,  # noqa: E402
                         server_session, sign_in, wait_for)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Failure, Host, Skip, check  # noqa: E402
from host_tasks_e2e import TYPE_AND_ENTER  # noqa: E402

# Cuts the panel page off the network the way a lost connection does: every
# request fails, sockets cannot open, and the window hears "offline".
CUT_NETWORK = r'''(() => {
  window.fetch = () => Promise.reject(new TypeError('Failed to fetch'));
  window.WebSocket = function () { throw new DOMException('offline', 'NetworkError'); };
  window.dispatchEvent(new Event('offline'));
  return true;
})()'''

TITLES = ['Offline eins', 'Offline zwei', 'Offline drei']


class SessionBus:
    """A private D-Bus session bus with an unlocked gnome-keyring, kept across
    restarts of the host (a desktop session outlives the program)."""

    def __init__(self, work):
        # A file of its own: the work folder is shared by every suite of a
        # run, and an address left by an earlier bus would point at a dead one.
        fd, self.file = tempfile.mkstemp(prefix='session-bus-', dir=work)
        os.close(fd)
        os.remove(self.file)
        # The keyring's files too: gnome-keyring keeps them under the data
        # folder, and a retried test must not find the last try's session.
        keyrings = tempfile.mkdtemp(prefix='keyrings-', dir=work)
        self.process = subprocess.Popen(
            ['dbus-run-session', '--', 'sh', '-c',
             'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0"; '
             'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; '
             'exec sleep 100000', self.file],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            env=dict(os.environ, XDG_DATA_HOME=keyrings))
        self.address = wait_for(lambda: open(self.file).read().strip() if os.path.exists(self.file) else '',
                                lambda v: v != '', what='session bus address')

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def server_tasks(token):
    req = urllib.request.Request(BACKEND + '/rest/v1/tasks?select=id,title,deleted_at',
                                 headers={'apikey': API_KEY, 'authorization': 'Bearer ' + token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read())


def start_host(binary, work, bus, reuse_dir=None):
    return Host(binary, work, 'restart', wrapper=('sh', '-c', WRAPPER),
                extra_env={'DBUS_SESSION_BUS_ADDRESS': bus.address}, reuse_dir=reuse_dir)


def test_offline_tasks_survive_a_revoked_session_and_a_restart(ctx):
    if not (shutil.which('dbus-run-session') and shutil.which('gnome-keyring-daemon')):
        raise Skip('dbus-run-session or gnome-keyring-daemon missing')
    email = 'host-e2e-restart-%d@example.org' % os.getpid()
    onboarded_user(BACKEND, email)
    bus = SessionBus(ctx.work)
    host = None
    try:
        host = start_host(ctx.binary, ctx.work, bus)
        sign_in(host, ctx.binary, email)
        check(click(host, 'button[data-view=tasks]', 'dock') is True, 'tasks button missing')
        wait_for(lambda: host.eval('document.querySelector(".tk-composer input") !== null'), lambda v: v is True,
                 what='task composer')

        host.eval(CUT_NETWORK)
        for title in TITLES:
            host.eval('document.querySelector(".tk-composer input").focus()')
            typed = host.eval(TYPE_AND_ENTER % json.dumps(title))
            check(typed == title, 'typed %r' % typed)
            wait_for(lambda: host.eval('document.querySelector(".tk-composer input").value'), lambda v: v == '',
                     what='composer cleared after "%s"' % title)
        banner = wait_for(lambda: host.eval('document.querySelector("[data-testid=offline-banner]")?.textContent ?? ""'),
                          lambda v: '3 Änderungen warten' in v, what='offline banner with 3 waiting changes')
        check('Offline' in banner, 'banner %r' % banner)

        # Signed out everywhere from another device while this one is offline.
        api(BACKEND, '/auth/v1/logout?scope=global', {}, server_session(BACKEND, email)[0])
        nothing = [r for r in server_tasks(server_session(BACKEND, email)[0]) if r['title'] in TITLES]
        check(nothing == [], 'tasks reached the server while offline: %r' % nothing)

        # The session the restart will try is in the Secret Service.
        stored = subprocess.run(['secret-tool', 'search', '--all', 'service', 'at.qelt.widget'], capture_output=True,
                                text=True, timeout=30, env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address))
        check('label = Tovira: ' in stored.stdout + stored.stderr, 'no stored session: %r' % stored.stdout)

        # The program is killed and started again on the same profile.
        profile = host.dir
        host.stop()
        os.remove(os.path.join(profile, 'opened.txt'))
        host = start_host(ctx.binary, ctx.work, bus, reuse_dir=profile)
        # The stored session is tried and refused; the unsent work stays.
        wait_for(lambda: host.eval('document.querySelector("[data-testid=gate-signed-out]") !== null'),
                 lambda v: v is True, what='signed-out gate after the refused session')
        sign_in(host, ctx.binary, email)

        token = server_session(BACKEND, email)[0]
        rows = wait_for(lambda: [r for r in server_tasks(token) if r['title'] in TITLES and r['deleted_at'] is None],
                        lambda rows: len(rows) >= len(TITLES), what='the offline tasks on the server')
        for title in TITLES:
            found = [r for r in rows if r['title'] == title]
            check(len(found) == 1, '"%s" is %d times on the server: %r' % (title, len(found), rows))
        pending = wait_for(lambda: host.eval('document.querySelector("[data-testid=offline-banner]")?.textContent ?? ""'),
                           lambda v: 'wart' not in v, what='no waiting changes')
        check('wart' not in pending, 'banner %r' % pending)
    finally:
        if host is not None:
            host.stop()
        bus.stop()


def main():
    return run_suite([test_offline_tasks_survive_a_revoked_session_and_a_restart])


if __name__ == '__main__':
    sys.exit(main())
