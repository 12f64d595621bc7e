#!/usr/bin/env python3
"""End to end: the real host (WebKitGTK under Xvfb) updates itself.

A newer release is made from the build under test: a copy whose version text
reads 0.1.16 instead of 0.1.15 (same length, so the program is otherwise the
same), packed as the program tree and signed for this run with Debian's
minisign and a throw-away key. A second backend stand-in serves the manifest
and the package from a downloads folder. The host runs from an installed tree
(with the install marker); the update card offers 0.1.16, "Jetzt
aktualisieren" installs it, the host restarts itself from the new tree, and
the harness sees 0.1.16 in updater_status with the session and the local data
still there.

Run through e2e/ui/host_run.sh (display, backend stand-in on 54321).
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_restart_e2e import SessionBus  # noqa: E402
from host_ui_e2e import BACKEND, click, onboarded_user, panel_title, run_suite, sign_in, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Failure, check  # noqa: E402

RUNNING = b'0.1.15'
NEWER = b'0.1.16'
TARGET = 'linux-x86_64'


def make_release(work, binary):
    """Installed tree, newer package, signature and key; answers their paths."""
    installed = os.path.join(work, 'opt', 'tovira')
    os.makedirs(installed)
    shutil.copy2(binary, os.path.join(installed, 'tovira'))
    open(os.path.join(installed, '.tovira-installed'), 'w').close()

    newer_tree = os.path.join(work, 'newer-tree')
    os.makedirs(newer_tree)
    with open(binary, 'rb') as f:
        data = f.read()
    check(RUNNING in data, 'version text not found in the build')
    with open(os.path.join(newer_tree, 'tovira'), 'wb') as f:
        f.write(data.replace(RUNNING, NEWER))
    os.chmod(os.path.join(newer_tree, 'tovira'), 0o755)
    downloads = os.path.join(work, 'downloads')
    os.makedirs(os.path.join(downloads, 'desktop', 'beta'))
    package = os.path.join(downloads, 'desktop', 'tovira-0.1.16.tar.gz')
    with tarfile.open(package, 'w:gz') as tar:
        tar.add(os.path.join(newer_tree, 'tovira'), arcname='tovira')

    key = os.path.join(work, 'key')
    os.makedirs(key)
    subprocess.run(['minisign', '-G', '-W', '-p', key + '/k.pub', '-s', key + '/k.sec'], check=True,
                   capture_output=True, timeout=60)
    subprocess.run(['minisign', '-S', '-s', key + '/k.sec', '-m', package, '-x', package + '.sig',
                    '-t', 'file:tovira-0.1.16.tar.gz version:0.1.16'], check=True, capture_output=True, timeout=60)
    with open(package + '.sig', 'rb') as f:
        signature = base64.b64encode(f.read()).decode()
    os.remove(package + '.sig')
    with open(key + '/k.pub', 'rb') as f:
        public_key = base64.b64encode(f.read()).decode()
    return installed, downloads, signature, public_key


class StandIn:
    """tovira-backend with the downloads folder, on a free loopback port."""

    def __init__(self, binary, downloads, work):
        self.log = open(os.path.join(work, 'downloads-backend.log'), 'wb')
        self.process = subprocess.Popen([binary, '--memory', '--port', '0', '--downloads', downloads],
                                        stdout=subprocess.PIPE, stderr=self.log)
        self.url = json.loads(self.process.stdout.readline())['url']

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


def reconnect(host, program):
    """After the install the program replaces itself with the new file
    (same process id) and listens on the same control path again. Until
    then the old program still answers there, so first wait until the
    process runs the installed file, then connect again and wait for its
    pages."""
    newer = {}

    def runs_installed():
        try:
            inode = os.stat(program).st_ino
            if inode not in newer:
                with open(program, 'rb') as f:
                    newer[inode] = NEWER in f.read()
            return newer[inode] and os.stat('/proc/%d/exe' % host.process.pid).st_ino == inode
        except OSError:
            return False
    wait_for(runs_installed, bool, limit=120, what='the program running the installed file')
    host.sock.close()
    while host.lines.qsize():
        host.lines.get_nowait()
    host._connect()
    host._wait_for_pages()


def test_update_installs_and_restarts_as_the_new_version(ctx):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    backend = os.environ.get('TOVIRA_BACKEND', os.path.join(root, 'build', 'tovira-backend'))
    # A fresh folder per attempt: a retried test must not meet the last one's tree.
    installed, downloads, signature, public_key = make_release(tempfile.mkdtemp(prefix='update-', dir=ctx.work), ctx.binary)
    stand_in = StandIn(backend, downloads, ctx.work)
    # The session and the local database's key live in the Secret Service,
    # which outlives the program's restart like a desktop session does.
    bus = SessionBus(ctx.work)
    try:
        package_url = stand_in.url + '/storage/v1/object/public/downloads/desktop/tovira-0.1.16.tar.gz'
        with open(os.path.join(downloads, 'desktop', 'beta', 'update.json'), 'w') as f:
            json.dump({'version': '0.1.16', 'notes': 'e2e', 'pub_date': '2026-12-13T10:00:00Z',
                       'platforms': {TARGET: {'url': package_url, 'signature': signature}}}, f)

        email = 'host-e2e-update-%d@example.org' % os.getpid()
        onboarded_user(BACKEND, email)
        program = os.path.join(installed, 'tovira')
        host = ctx.host_with(program, {'TOVIRA_DEV_BACKEND_URL': stand_in.url, 'TOVIRA_DEV_UPDATE_PUBKEY': public_key,
                                       'DBUS_SESSION_BUS_ADDRESS': bus.address})
        sign_in(host, program, email)
        wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null'), lambda v: v == 'view',
                 what='signed-in views')
        status = host.value({'cmd': 'updater_status', 'args': {}, 'window': 'panel'})
        check(status == {'enabled': True, 'currentVersion': '0.1.15'}, 'status before %r' % status)
        rows_before = host.value({'cmd': 'local_db_load', 'args': {}, 'window': 'panel'})

        # A manual check in the Updates section, then back to the panel: the card.
        check(click(host, 'button[aria-label="Einstellungen"]', 'panel') is True, 'settings button')
        wait_for(lambda: panel_title(host), lambda v: v == 'Einstellungen', what='settings screen')
        wait_for(lambda: host.eval('[...document.querySelectorAll("[data-testid=settings-updates] button")]'
                                   '.map(b => b.textContent)'), lambda v: v and 'Nach Updates suchen' in v,
                 what='Updates section')
        host.eval('[...document.querySelectorAll("[data-testid=settings-updates] button")]'
                  '.find(b => b.textContent === "Nach Updates suchen").click()')
        wait_for(lambda: host.eval('document.querySelector("[data-testid=settings-updates]").textContent'),
                 lambda v: 'Version 0.1.16 installieren und neu starten' in v, what='update found')
        check(click(host, 'button[aria-label="Einstellungen"]', 'panel') is True, 'settings closed')
        wait_for(lambda: host.eval('document.querySelector("[data-testid=update-card] h3")?.textContent ?? null'),
                 lambda v: v == 'Version 0.1.16 ist da', what='update card')
        host.eval('[...document.querySelectorAll("[data-testid=update-card] button")]'
                  '.find(b => b.textContent === "Jetzt aktualisieren").click()')

        reconnect(host, program)
        status = host.value({'cmd': 'updater_status', 'args': {}, 'window': 'panel'})
        check(status == {'enabled': True, 'currentVersion': '0.1.16'}, 'status after %r' % status)
        check(host.process.poll() is None, 'the program ended instead of restarting')
        with open(program, 'rb') as f:
            check(NEWER in f.read(), 'installed program is not the new one')
        wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null'),
                 lambda v: v in ('view', 'placeholder'), what='still signed in after the restart')
        rows_after = host.value({'cmd': 'local_db_load', 'args': {}, 'window': 'panel'})
        check(rows_after == rows_before, 'local data changed across the update')
        check(os.listdir(os.path.dirname(installed)) == ['tovira'], 'left over next to the tree: %r'
              % os.listdir(os.path.dirname(installed)))
    finally:
        stand_in.stop()
        bus.stop()


def main():
    import host_ui_e2e
    from host_e2e import Host

    def host_with(self, binary, extra_env):
        h = Host(binary, self.work, 'update', wrapper=('sh', '-c', host_ui_e2e.WRAPPER), extra_env=extra_env)
        self.hosts.append(h)
        return h
    host_ui_e2e.Context.host_with = host_with
    if not shutil.which('minisign'):
        raise Failure('minisign is missing (scripts/deps.sh installs it)')
    return run_suite([test_update_installs_and_restarts_as_the_new_version])


if __name__ == '__main__':
    sys.exit(main())
