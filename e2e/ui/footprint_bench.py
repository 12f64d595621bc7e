#!/usr/bin/python3
"""Benchmarks of the whole program's footprint and start-up, each beside a
baseline measured in the same run.

  footprint_bench.py footprint ...
      The real host, signed in with 10,000 tasks synced from the stand-in, idle
      after the panel was opened on the tasks and hidden again: the summed
      proportional set size (PSS) of the host and every process it started
      (WebKit's network and web processes), and the CPU time all of them use
      in the idle window. Beside it Debian's Chromium in app mode showing the
      same built UI (ui/dist, served over loopback) as the same user, idle
      after the data loaded, its browser process and all its descendants
      summed the same way.
        BENCH footprint.pss_mb median=<host> baseline=<chromium> ratio=<r>
        BENCH footprint.idle_cpu_60s total=<host> baseline=<chromium> ratio=<r>

  footprint_bench.py startup ...
      A host that is already signed in with 10,000 tasks in its local database
      started again, from process start to the dock page's first frame and to
      the panel showing all 10,000 tasks (loaded from the local database; the
      network is not waited for), beside the first frame of the smallest
      WebKitGTK window (empty_window.py) started in the same run.
        BENCH startup.dock_first_frame_ms median=<ms> baseline=<ms> ratio=<r>
        BENCH startup.panel_data_ready_10000_ms median=<ms> baseline=<ms> ratio=<r>

Run through e2e/ui/footprint_bench.sh, which provides the display, the
stand-in on the address the host build embeds (TOVIRA_E2E_BACKEND) and the
UI server (--ui-url). Lines other than BENCH lines are notes for
docs/benchmarks.md: the per-process breakdown and each single run.
"""
import argparse
import base64
import hashlib
import json
import os
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'host'))
import host_e2e  # noqa: E402
from host_e2e import Failure, Host, check  # noqa: E402
from host_ui_e2e import API_KEY, BACKEND, WRAPPER, NoRedirect, click, site_code, wait_for as wait  # noqa: E402
from host_restart_e2e import SessionBus  # noqa: E402

# A loaded machine may take long for a start; the figures come from the
# page's own clocks, not from these waits.
host_e2e.START_LIMIT = 300

TASKS = 10_000
BATCH = 200
PANEL = (420, 1048)  # the panel's size on a 1920x1080 screen (see host_e2e.py)
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')

# The tab counts of the tasks view; the seeded tasks are open and undated,
# so one tab ("Später") counts them all once they are loaded.
TASK_COUNT = '''(() => {
  const counts = [...document.querySelectorAll(".tk-tab-count")].map((e) => Number(e.textContent));
  return counts.length ? Math.max(...counts) : null;
})()'''

# The page's first contentful paint on its own wall clock (ms since the
# epoch), or null before it painted.
FIRST_FRAME = '''(() => {
  const e = performance.getEntriesByType("paint");
  return e.length ? performance.timeOrigin + Math.min(...e.map((x) => x.startTime)) : null;
})()'''


def note(text):
    print(text, flush=True)


def uuid7():
    ms = int(time.time() * 1000)
    return str(uuid.UUID(int=(ms << 80) | (0x7 << 76) | (secrets.randbits(12) << 64) | (0b10 << 62) | secrets.randbits(62)))


def api(path, body, token=None):
    """A request to the stand-in; generous limits, as a loaded machine may
    answer a batch of 200 slowly."""
    headers = {'apikey': API_KEY, 'content-type': 'application/json'}
    if token:
        headers['authorization'] = 'Bearer ' + token
    req = urllib.request.Request(BACKEND + path, data=json.dumps(body).encode(), headers=headers, method='POST')
    with urllib.request.urlopen(req, timeout=300) as r:
        return json.loads(r.read() or b'null')


def server_session(email):
    """Signs the user in from here, as another device would: (token, user id)."""
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b'=').decode()
    form = urllib.parse.urlencode({'email': email, 'challenge': challenge}).encode()
    try:
        urllib.request.build_opener(NoRedirect).open(
            urllib.request.Request(BACKEND + '/site/login', data=form, method='POST'), timeout=300)
        raise Failure('site form did not redirect')
    except urllib.error.HTTPError as e:
        callback = e.headers['Location']
    code = urllib.parse.parse_qs(urllib.parse.urlparse(callback).query)['code'][0]
    session = api('/auth/v1/token?grant_type=pkce', {'auth_code': code, 'code_verifier': verifier})
    return session['access_token'], session['user']['id']


def mutation(action, table, row, kind, values, hlc):
    return {'client_id': uuid7(), 'action': action, 'actor': 'user', 'payload': {}, 'inverse': None,
            'entity_ids': [row], 'ops': [{'table': table, 'id': row, 'kind': kind, 'values': values, 'hlc': hlc}]}


def seeded_user(email, count):
    """A user with onboarding done, `count` open, undated tasks and one
    more task due yesterday (the marker: "Heute" on the home view shows it,
    as overdue or due today in any time zone), pushed the way another device
    of the user would, in batches of 200. Answers the marker's id."""
    token, user = server_session(email)
    ms = int(time.time() * 1000)
    marker = uuid7()
    yesterday = time.strftime('%Y-%m-%d', time.gmtime(time.time() - 86400))
    batches = [[mutation('profile.update', 'profiles', user, 'update', {'onboarding_done': True}, '%013d:0000:e2e' % ms),
                mutation('task.create', 'tasks', marker, 'insert',
                         {'title': 'Fällig gestern', 'due_date': yesterday, 'sort_key': 'a0'}, '%013d:0001:e2e' % ms)]]
    for start in range(0, count, BATCH):
        batches.append([mutation('task.create', 'tasks', uuid7(), 'insert',
                                 {'title': 'Aufgabe %d' % (i + 1), 'priority': i % 4, 'sort_key': 'a0'},
                                 '%013d:%04d:e2e' % (ms, i % 10000))
                        for i in range(start, min(count, start + BATCH))])
    for batch in batches:
        result = api('/rest/v1/rpc/apply_mutations', {'batch': batch}, token)
        refused = [r for r in result if r.get('status') != 'applied']
        check(len(result) == len(batch) and not refused, 'seed batch refused: %r' % refused[:3])
    return marker


# --- processes -----------------------------------------------------------------

def _stat(pid):
    with open('/proc/%d/stat' % pid) as f:
        text = f.read()
    rest = text[text.rindex(')') + 2:].split()
    # rest[0] is field 3 (state): ppid is field 4, utime 14, stime 15.
    return int(rest[1]), int(rest[11]) + int(rest[12])


def _cmdline(pid):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            return f.read().replace(b'\0', b' ').decode(errors='replace').strip()
    except OSError:
        return ''


def process_tree(root, marker=None):
    """`root` and every process below it; with `marker`, also any process
    whose command line holds it (a helper a program starts detached)."""
    children = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            ppid, _ = _stat(int(name))
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(name))
    found = []
    todo = [root]
    while todo:
        pid = todo.pop()
        if pid in found:
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    if marker:
        for pids in children.values():
            for pid in pids:
                if pid not in found and marker in _cmdline(pid):
                    found.append(pid)
    return found


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        try:
            ticks[pid] = _stat(pid)[1]
        except (OSError, ValueError, IndexError):
            pass
    return ticks


def memory(pid):
    """{Pss, Pss_Anon, Pss_File, Pss_Shmem, Rss} in kB from smaps_rollup."""
    values = {}
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            for line in f:
                key, _, rest = line.partition(':')
                if key in ('Pss', 'Pss_Anon', 'Pss_File', 'Pss_Shmem', 'Rss'):
                    values[key] = int(rest.split()[0])
    except (OSError, ValueError):
        return None
    return values


def role(pid, cmd):
    """A short name of what a process is, for the breakdown."""
    try:
        with open('/proc/%d/comm' % pid) as f:
            comm = f.read().strip()
    except OSError:
        comm = '?'
    if 'WebKitNetworkProcess' in cmd or comm.startswith('WebKitNetwork'):
        return 'WebKit network'
    if 'WebKitWebProcess' in cmd or comm.startswith('WebKitWeb'):
        return 'WebKit web'
    for kind in ('renderer', 'gpu-process', 'utility', 'zygote', 'crashpad-handler', 'broker'):
        if '--type=' + kind in cmd:
            sub = ''
            if kind == 'utility' and '--utility-sub-type=' in cmd:
                sub = ' ' + cmd.split('--utility-sub-type=')[1].split()[0].rsplit('.', 1)[-1]
            return 'chromium ' + kind + sub
    if 'chrome_crashpad_handler' in cmd:
        return 'chromium crashpad-handler'
    return comm


def measure(label, root, idle, marker=None, samples=12):
    """Idle window of `idle` seconds on the tree of `root`: the median of
    `samples` summed PSS readings and the CPU time used by all of its
    processes in the window. Prints the breakdown of the last reading."""
    start_pids = process_tree(root, marker)
    before = cpu_ticks(start_pids)
    started = time.monotonic()
    totals = []
    last = {}
    for i in range(samples):
        time.sleep(max(0.0, started + idle * (i + 1) / samples - time.monotonic()))
        last = {}
        for pid in process_tree(root, marker):
            m = memory(pid)
            if m is not None:
                last[pid] = m
        totals.append(sum(m.get('Pss', 0) for m in last.values()))
    after = cpu_ticks(process_tree(root, marker))
    spent = {pid: after[pid] - before.get(pid, 0) for pid in after}
    cpu_ms = sum(spent.values()) * 1000.0 / CLOCK_TICKS
    note('%s: %d processes, PSS median %.1f MB over %d readings in %ds; CPU %.0f ms' % (
        label, len(last), statistics.median(totals) / 1024, samples, idle, cpu_ms))
    note('  %-40s %9s %9s %9s %9s %9s %8s' % ('process', 'PSS MB', 'anon', 'file', 'shmem', 'RSS MB', 'CPU ms'))
    for pid, m in sorted(last.items(), key=lambda kv: -kv[1].get('Pss', 0)):
        note('  %-40s %9.1f %9.1f %9.1f %9.1f %9.1f %8.0f' % (
            '%s (%d)' % (role(pid, _cmdline(pid)), pid), m.get('Pss', 0) / 1024, m.get('Pss_Anon', 0) / 1024,
            m.get('Pss_File', 0) / 1024, m.get('Pss_Shmem', 0) / 1024, m.get('Rss', 0) / 1024,
            spent.get(pid, 0) * 1000.0 / CLOCK_TICKS))
    return statistics.median(totals) / 1024, cpu_ms


def ratio(a, b):
    return a / b if b > 0 else float('inf')


# --- the host ------------------------------------------------------------------

def sign_in(host, binary, email, limit):
    """Browser sign-in through the site form (as host_ui_e2e.sign_in, with
    the benchmark's limits): the stand-in browser records the login address,
    the form is posted here and a second start hands the callback over."""
    opened = os.path.join(host.dir, 'opened.txt')
    wait(lambda: click(host, '[data-testid=gate-signed-out] button.tk-button[data-size=lg]', 'panel'),
         lambda v: v is True, limit, 'the sign-in button')
    url = wait(lambda: open(opened).read().split() if os.path.exists(opened) else [], lambda v: len(v) > 0, limit,
               'the login page opened in the browser')[-1]
    challenge = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)['challenge'][0]
    callback = site_code(BACKEND, email, challenge)
    check(callback and callback.startswith('qelt-widget://auth/callback'), 'callback %r' % callback)
    subprocess.run([binary, callback], env=dict(host.env), timeout=limit, capture_output=True)
    wait(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null', 'panel'),
         lambda v: v == 'view', limit, 'the signed-in panel')


def open_tasks_and_hide(host, count, limit):
    """Opens the panel on the tasks from the dock, waits until it counts
    `count` tasks, then hides it."""
    check(click(host, 'button[data-view=tasks]', 'dock') is True, 'tasks button missing in the dock')
    wait(lambda: host.eval(TASK_COUNT, 'panel'), lambda v: v == count, limit, 'the panel counting %d tasks' % count)
    check(host.cmd('panel_hide').get('ok'), 'panel_hide failed')
    wait(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, 30, 'panel hidden')


def stop_gently(host):
    """SIGTERM (the program ends its loop and closes its database), then
    whatever is left of its process group."""
    try:
        host.process.send_signal(signal.SIGTERM)
        host.process.wait(timeout=30)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        pass
    host.stop()


class BenchHost(Host):
    """A host with the benchmark's limits, stopped again when its start
    fails half-way."""

    def __init__(self, *args, **kwargs):
        try:
            super().__init__(*args, **kwargs)
        except BaseException:
            if getattr(self, 'process', None) is not None:
                self.stop()
            raise

    def request(self, message, limit=300):
        return super().request(message, limit)


class StartedHost(BenchHost):
    """A host whose start is timed from outside: connects as soon as the
    control socket exists and does not wait for the pages itself."""

    def _connect(self):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure('host ended during start-up: %s' % self.log_text())
            if os.path.exists(self.control_path):
                return super()._connect()
            time.sleep(0.01)
        raise Failure('no test-control socket')

    def _wait_for_pages(self):
        pass

    def try_eval(self, expression, window):
        reply = self.request({'eval': expression, 'window': window})
        return reply.get('value') if reply.get('ok') else None


# --- Chromium ------------------------------------------------------------------

def start_chromium(ui_url, profile):
    args = ['/usr/bin/chromium', '--app=' + ui_url + '?view=tasks', '--window-size=%d,%d' % PANEL,
            '--user-data-dir=' + profile, '--lang=de', '--no-first-run', '--no-default-browser-check',
            '--password-store=basic', '--disable-background-networking', '--disable-component-update',
            '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0']
    if os.geteuid() == 0:
        args.append('--no-sandbox')  # Chromium refuses to run as root with its sandbox
    env = dict(os.environ, HOME=os.path.join(profile, 'home'),
               DBUS_SESSION_BUS_ADDRESS='unix:path=' + os.path.join(profile, 'no-bus'))
    os.makedirs(env['HOME'], exist_ok=True)
    log = open(os.path.join(profile, '..', 'chromium.log'), 'ab')
    return subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def stop_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def chromium_signed_in(process, profile, email, count, limit):
    """Signs the app window in through the site form and waits for `count`
    tasks, driven over the DevTools port by footprint_chromium.mjs, which
    disconnects again when done."""
    port_file = os.path.join(profile, 'DevToolsActivePort')
    wait(lambda: os.path.exists(port_file) and open(port_file).read().split('\n')[0],
         lambda v: bool(v) or process.poll() is not None, 120, 'the DevTools port of Chromium')
    check(process.poll() is None, 'chromium ended at start')
    port = open(port_file).read().split('\n')[0]
    # The driver's own waits end before this limit, so it reports where it was.
    driven = subprocess.run(['node', os.path.join(HERE, 'footprint_chromium.mjs'), 'http://127.0.0.1:' + port, email,
                             str(count), str(int(limit * 1000))],
                            cwd=os.path.join(ROOT, 'ui'), capture_output=True, text=True, timeout=3 * limit)
    note(driven.stdout.strip())
    check(driven.returncode == 0, 'driving chromium failed: %s' % driven.stderr[-1500:])


# --- the benchmarks ------------------------------------------------------------

def footprint(args, work):
    email = 'bench-footprint-%d@example.org' % os.getpid()
    seeded_user(email, args.tasks)
    note('seeded %d tasks for %s' % (args.tasks, email))

    host = BenchHost(args.binary, work, 'footprint', wrapper=('sh', '-c', WRAPPER))
    try:
        sign_in(host, args.binary, email, args.limit)
        open_tasks_and_hide(host, args.tasks, args.limit)
        time.sleep(args.settle)
        host_pss, host_cpu = measure('host', host.process.pid, args.idle)
    except Exception:
        note('--- host log\n' + host.log_text())
        raise
    finally:
        host.stop()

    profile = os.path.join(work, 'chromium', 'profile')
    os.makedirs(profile)
    browser = start_chromium(args.ui_url, profile)
    try:
        chromium_signed_in(browser, profile, email, args.tasks, args.limit)
        time.sleep(args.settle)
        browser_pss, browser_cpu = measure('chromium', browser.pid, args.idle, marker=profile)
    except Exception:
        with open(os.path.join(work, 'chromium', 'chromium.log'), 'rb') as f:
            note('--- chromium log\n' + f.read().decode(errors='replace')[-3000:])
        raise
    finally:
        stop_group(browser)

    print('BENCH footprint.pss_mb median=%.1fMB baseline=%.1fMB ratio=%.2f' % (
        host_pss, browser_pss, ratio(host_pss, browser_pss)), flush=True)
    print('BENCH footprint.idle_cpu_%ds total=%.0fms baseline=%.0fms ratio=%.2f' % (
        args.idle, host_cpu, browser_cpu, ratio(host_cpu, browser_cpu)), flush=True)


def empty_window_first_frame():
    started = time.time() * 1000
    out = subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'empty_window.py')], capture_output=True, text=True,
                         timeout=120)
    line = json.loads(out.stdout.strip().splitlines()[-1])
    check('first_frame' in line, 'empty window: %s %s' % (out.stdout, out.stderr[-500:]))
    return line['first_frame'] - started, line['imported'] - started


def timed_start(args, work, bus, profile, marker):
    """One start of the signed-in host on `profile`: (first frame of the
    dock, the hidden panel's home view showing the marker task), in ms from
    process start. The tasks come from the local database in one load, so
    the marker shows when all of them are there."""
    started = time.time() * 1000
    host = StartedHost(args.binary, work, 'startup', extra_env={'DBUS_SESSION_BUS_ADDRESS': bus.address},
                       reuse_dir=profile)
    try:
        frame = ready = None
        deadline = time.monotonic() + args.limit
        while (frame is None or ready is None) and time.monotonic() < deadline:
            if frame is None:
                frame = host.try_eval(FIRST_FRAME, 'dock')
            if ready is None:
                ready = host.try_eval('document.querySelector(\'.tk-home [data-task-id="%s"]\') ? Date.now() : null'
                                      % marker, 'panel')
            time.sleep(0.02)
        check(frame is not None and ready is not None,
              'after %ss: dock frame %r, panel ready %r' % (args.limit, frame, ready))
        return frame - started, ready - started
    except Exception:
        note('--- host log\n' + host.log_text())
        raise
    finally:
        stop_gently(host)


def startup(args, work):
    if not (shutil.which('dbus-run-session') and shutil.which('gnome-keyring-daemon')):
        raise Failure('dbus-run-session or gnome-keyring-daemon missing (the session is kept in the Secret Service)')
    email = 'bench-startup-%d@example.org' % os.getpid()
    marker = seeded_user(email, args.tasks)
    note('seeded %d tasks for %s' % (args.tasks, email))
    bus = SessionBus(work)
    try:
        # The first start signs in and syncs the tasks into the local database;
        # the timed starts after it find the session and the data stored.
        host = BenchHost(args.binary, work, 'startup', wrapper=('sh', '-c', WRAPPER),
                    extra_env={'DBUS_SESSION_BUS_ADDRESS': bus.address})
        profile = host.dir
        try:
            sign_in(host, args.binary, email, args.limit)
            open_tasks_and_hide(host, args.tasks, args.limit)
            time.sleep(args.settle)
        except Exception:
            note('--- host log\n' + host.log_text())
            raise
        finally:
            stop_gently(host)

        frames, readies, floors = [], [], []
        for run in range(args.runs + 1):
            floor, imported = empty_window_first_frame()
            frame, ready = timed_start(args, work, bus, profile, marker)
            if run == 0:
                note('warm-up start: dock frame %.0f ms, panel ready %.0f ms, empty window %.0f ms' % (frame, ready, floor))
                continue  # the first start after the sign-in reads files not yet cached
            note('start %d: dock frame %.0f ms, panel ready %.0f ms, empty window %.0f ms (python and GTK loaded at %.0f ms)'
                 % (run, frame, ready, floor, imported))
            frames.append(frame)
            readies.append(ready)
            floors.append(floor)
    finally:
        bus.stop()
    f, r, b = statistics.median(frames), statistics.median(readies), statistics.median(floors)
    print('BENCH startup.dock_first_frame_ms median=%.0fms baseline=%.0fms ratio=%.2f' % (f, b, ratio(f, b)), flush=True)
    print('BENCH startup.panel_data_ready_%d_ms median=%.0fms baseline=%.0fms ratio=%.2f' % (
        args.tasks, r, b, ratio(r, b)), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('what', choices=['footprint', 'startup'])
    parser.add_argument('--binary', required=True)
    parser.add_argument('--ui-url', help='the served ui/dist (footprint)')
    parser.add_argument('--tasks', type=int, default=TASKS)
    parser.add_argument('--idle', type=int, default=60, help='seconds of the idle window')
    parser.add_argument('--settle', type=float, default=10, help='seconds of rest before the idle window')
    parser.add_argument('--runs', type=int, default=5, help='timed starts')
    parser.add_argument('--limit', type=float, default=300, help='seconds to wait for the data')
    args = parser.parse_args()
    # A stop of the benchmark still runs the clean-ups below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix='tovira-footprint-')
    try:
        if args.what == 'footprint':
            check(args.ui_url, '--ui-url is needed')
            footprint(args, work)
        else:
            startup(args, work)
        return 0
    except Failure as e:
        print('%s failed: %s' % (args.what, e), flush=True)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
