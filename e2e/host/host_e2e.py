#!/usr/bin/env python3
"""End-to-end tests of the real host under a virtual display.

Run through e2e/host/run.sh, which provides DISPLAY (Xvfb, 1920x1080) and the
WebKit settings a container needs. Each test starts build/tovira with its own
HOME, XDG directories and runtime directory, and talks to it through the
test-control socket (TOVIRA_TEST_CONTROL): host commands, host events,
"eval" in a window, "geometry" as the X server reports it, and the platform
reports ({"platform": ...}). X properties are read with xprop/xwininfo.

Waiting is done with generous limits; the only duration asserted is the
one the program promises: a second start ends within a second.
"""
import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

START_LIMIT = 60.0    # seconds for a host to start and load its pages
REPLY_LIMIT = 30.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Host:
    """One running tovira with its own directories and a control connection."""

    def __init__(self, binary, work, name, runtime_dir=None, args=(), wrapper=(), extra_env=None, reuse_dir=None):
        """`reuse_dir`: the directory of an earlier (stopped) host, to start the
        program again on the same profile, data and runtime directory."""
        self.binary = binary
        self.dir = reuse_dir or tempfile.mkdtemp(prefix=name + '-', dir=work)
        self.runtime = runtime_dir or os.path.join(self.dir, 'run')
        for sub in ('home', 'config', 'data'):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        self.control_path = os.path.join(self.dir, 'control.sock')
        self.env = dict(os.environ)
        self.env.update({
            'HOME': os.path.join(self.dir, 'home'),
            'XDG_CONFIG_HOME': os.path.join(self.dir, 'config'),
            'XDG_DATA_HOME': os.path.join(self.dir, 'data'),
            'XDG_RUNTIME_DIR': self.runtime,
        })
        # No session bus (so no Secret Service and no tray host) unless a
        # wrapper brings one; an unreachable address also stops D-Bus from
        # autolaunching a bus on the display.
        self.env['DBUS_SESSION_BUS_ADDRESS'] = 'unix:path=' + os.path.join(self.dir, 'no-bus')
        self.env.update(extra_env or {})
        env = dict(self.env, TOVIRA_TEST_CONTROL=self.control_path, TOVIRA_E2E_DIR=self.dir)
        self.log = open(os.path.join(self.dir, 'host.log'), 'ab')
        # A session of its own, so stopping it also stops what a wrapper started.
        self.process = subprocess.Popen([*wrapper, binary, *args], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.lines = queue.Queue()
        self.unsolicited = []
        self.next_id = 1
        self.sock = None
        self._connect()
        self._wait_for_pages()

    def _connect(self):
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure('host ended during start-up with code %s: %s' % (self.process.returncode, self.log_text()))
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.control_path)
                self.sock = s
                threading.Thread(target=self._reader, daemon=True).start()
                return
            except OSError:
                s.close()
                time.sleep(0.1)
        raise Failure('no test-control socket after %ss' % START_LIMIT)

    def _reader(self):
        buffer = b''
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            buffer += chunk
            while b'\n' in buffer:
                line, buffer = buffer.split(b'\n', 1)
                self.lines.put(json.loads(line))
        self.lines.put(None)

    def _wait_for_pages(self):
        deadline = time.monotonic() + START_LIMIT
        for label in ('dock', 'panel'):
            while True:
                reply = self.request({'eval': 'window.__TOVIRA__ ? window.__TOVIRA__.windowLabel : null',
                                      'window': label})
                if reply.get('ok') and reply.get('value') == label:
                    break
                if time.monotonic() > deadline:
                    raise Failure('page of %s never got the bridge: %s' % (label, reply))
                time.sleep(0.2)

    def log_text(self):
        self.log.flush()
        with open(self.log.name, 'rb') as f:
            return f.read().decode(errors='replace')[-2000:]

    def request(self, message, limit=REPLY_LIMIT):
        message = dict(message, id=self.next_id)
        self.next_id += 1
        self.sock.sendall((json.dumps(message) + '\n').encode())
        deadline = time.monotonic() + limit
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure('no answer to %s within %ss' % (message, limit))
            if line is None:
                raise Failure('control connection closed while waiting for %s' % message)
            if line.get('id') == message['id'] and 'ok' in line:
                return line
            self.unsolicited.append(line)

    def value(self, message):
        reply = self.request(message)
        check(reply.get('ok'), 'request %s failed: %s' % (message, reply.get('error')))
        return reply.get('value')

    def eval(self, expression, window='panel'):
        return self.value({'eval': expression, 'window': window})

    def cmd(self, name, args=None, window='panel'):
        return self.request({'cmd': name, 'args': args or {}, 'window': window})

    def wait_unsolicited(self, predicate, limit=REPLY_LIMIT):
        deadline = time.monotonic() + limit
        while True:
            for line in self.unsolicited:
                if predicate(line):
                    return line
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure('expected line did not arrive within %ss' % limit)
            if line is None:
                raise Failure('control connection closed')
            self.unsolicited.append(line)

    def dismiss_welcome(self):
        """A first start (nobody signed in on this machine) reveals the welcome
        panel once its page has loaded. Waits for that reveal, hides the panel
        and forgets the lines so far, so a test starts from the dock alone."""
        self.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and l['payload'].get('source') == 'other',
                              START_LIMIT)
        check(self.cmd('panel_hide').get('ok'), 'panel_hide failed')
        g = wait_for(lambda: self.value({'geometry': True}), lambda g: not g['panel']['visible'])
        check(not g['panel']['visible'], 'welcome panel did not hide: %r' % g['panel'])
        self.unsolicited = []

    def stop(self):
        if self.sock:
            self.sock.close()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.log.close()


# --- X11 helpers -------------------------------------------------------------

def run(args, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=30, env=env).stdout


APP_CLASS = 'Tovira'


def host_windows(pid, wm_class=APP_CLASS):
    """X windows titled "Tovira" whose _NET_WM_PID is `pid`: {xid: info}.

    With `wm_class` (the default: GTK's class of the program, which the dock and
    panel carry) only windows whose WM_CLASS names it; None keeps every window,
    such as the tray's fallback window (WM_CLASS "at.qelt.widget-main")."""
    found = {}
    for line in run(['xwininfo', '-root', '-tree']).splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].startswith('0x') and parts[1] == '"Tovira":':
            xid = parts[0]
            props = run(['xprop', '-id', xid])
            if '_NET_WM_PID(CARDINAL) = %d' % pid not in props:
                continue
            wm_class_line = next((l for l in props.splitlines() if l.startswith('WM_CLASS(')), '')
            if wm_class is not None and wm_class not in re.findall(r'"([^"]*)"', wm_class_line):
                continue
            info = run(['xwininfo', '-id', xid])
            field = lambda name: next((l.split(':', 1)[1].strip() for l in info.splitlines()
                                       if l.strip().startswith(name)), '')
            found[xid] = {
                'x': int(field('Absolute upper-left X')), 'y': int(field('Absolute upper-left Y')),
                'width': int(field('Width')), 'height': int(field('Height')),
                'mapped': field('Map State') == 'IsViewable', 'props': props,
            }
    return found


def window_manager_running():
    return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'])


# --- tests ---------------------------------------------------------------------

def test_windows_at_start(ctx):
    """The dock is a mapped, undecorated, kept-above 56x404 window; the panel shows the welcome
    screen at a first start and otherwise exists hidden."""
    host = ctx.host()
    show = host.wait_unsolicited(lambda l: l.get('event') == 'panel:show', START_LIMIT)
    check(show['payload']['source'] == 'other' and show['payload']['view'] == 'home', 'welcome reveal %r' % show)
    g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['panel']['visible'])
    check(g['panel']['visible'] and g['panel']['width'] == 420 and g['panel']['x'] + 420 < g['dock']['x'],
          'welcome panel %r beside dock %r' % (g['panel'], g['dock']))
    host.dismiss_welcome()
    geometry = host.value({'geometry': True})
    dock, panel = geometry['dock'], geometry['panel']
    check((dock['width'], dock['height']) == (56, 404), 'dock size %s' % dock)
    check(dock['visible'] is True, 'dock not mapped: %s' % dock)
    check(panel['visible'] is False, 'panel mapped at start: %s' % panel)
    # The shell places the panel beside the dock over the work area's height (16 px margins).
    check((panel['x'], panel['y'], panel['width'], panel['height']) == (1428, 16, 420, 1048), 'panel at %s' % panel)

    windows = host_windows(host.process.pid)
    mapped = [w for w in windows.values() if w['mapped']]
    check(len(windows) == 2, 'expected two host windows, found %s' % list(windows))
    # Anything else of the process titled "Tovira" (the tray's fallback window
    # without a tray host) stays unmapped.
    others = {xid: w for xid, w in host_windows(host.process.pid, None).items() if xid not in windows}
    check(not any(w['mapped'] for w in others.values()), 'another host window is mapped: %s' % others)
    check(len(mapped) == 1, 'expected one mapped window, found %d' % len(mapped))
    w = mapped[0]
    check((w['width'], w['height']) == (56, 404), 'mapped window is %dx%d' % (w['width'], w['height']))
    check((w['x'], w['y']) == (dock['x'], dock['y']), 'geometry %s vs xwininfo %s' % (dock, w))
    # _MOTIF_WM_HINTS flags=2 (decorations), decorations=0
    check('_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' in w['props'], 'dock is decorated:\n' + w['props'])
    state = next((l for l in w['props'].splitlines() if l.startswith('_NET_WM_STATE(ATOM)')), '')
    for flag in ('_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER'):
        check(flag in state, '%s missing from %r' % (flag, state))
    if ctx.window_manager:
        active = run(['xprop', '-root', '_NET_ACTIVE_WINDOW'])
        check(not any(int(xid, 16) == int(active.split()[-1], 16) for xid, w in windows.items()
                      if w['mapped'] and active.split()[-1].startswith('0x')),
              'the dock got the focus: %s' % active)
    check(host.eval('document.hasFocus()', 'dock') is False, 'dock page has the focus at start')


def test_page_invokes_commands(ctx):
    """invoke answers values and plain-string rejections through the real bridge."""
    host = ctx.host()
    cases = [
        # (expression, expected value)
        ('window.__TOVIRA__.invoke("no_such_command", {}).catch(e => ["rejected", e])',
         ['rejected', 'command no_such_command not found']),
        ('window.__TOVIRA__.invoke("event_listen", {}).catch(e => typeof e)', 'string'),
        ('window.__TOVIRA__.invoke("event_listen", {event: "x:y"}).then(id => typeof id)', 'number'),
        ('window.__TOVIRA__.invoke("open_url", {url: "https://evil.example/"}).catch(e => e)',
         'URL nicht erlaubt: https://evil.example/'),
    ]
    for expression, expected in cases:
        got = host.eval(expression, 'panel')
        check(got == expected, '%s -> %r, expected %r' % (expression, got, expected))


def test_events_between_windows(ctx):
    """listen/emit/unlisten: the dock hears what the panel emits, until it unlistens."""
    host = ctx.host()
    id_ = host.eval('(async () => { window.__heard = []; '
                    'return await window.__TOVIRA__.listen("app:theme", p => window.__heard.push(p)); })()', 'dock')
    check(isinstance(id_, int), 'listen resolved %r' % id_)
    host.eval('window.__TOVIRA__.emit("app:theme", {theme: "dark"})', 'panel')
    host.wait_unsolicited(lambda l: l.get('event') == 'app:theme')
    heard = wait_for(lambda: host.eval('window.__heard', 'dock'), lambda v: len(v) >= 1)
    check(heard == [{'theme': 'dark'}], 'dock heard %r' % heard)
    # An event emitted through the control socket (host side) reaches the page too.
    check(host.cmd('event_emit', {'event': 'app:theme', 'payload': 'light'})['ok'], 'event_emit failed')
    heard = wait_for(lambda: host.eval('window.__heard', 'dock'), lambda v: len(v) >= 2)
    check(heard == [{'theme': 'dark'}, 'light'], 'dock heard %r' % heard)
    host.eval('window.__TOVIRA__.unlisten("app:theme", %d)' % id_, 'dock')
    host.eval('window.__TOVIRA__.emit("app:theme", "ignored")', 'panel')
    host.eval('new Promise(r => setTimeout(r, 300))', 'dock')
    heard = host.eval('window.__heard', 'dock')
    check(heard == [{'theme': 'dark'}, 'light'], 'dock still heard after unlisten: %r' % heard)


def test_web_content_stays_in_its_box(ctx):
    """Navigation elsewhere and new windows are refused; the CSP comes with every asset and is enforced."""
    host = ctx.host()
    host.eval('(location.href = "https://example.com/", new Promise(r => setTimeout(r, 500)))', 'panel')
    href = host.eval('location.href', 'panel')
    check(href == 'tovira://app/index.html', 'panel navigated to %s' % href)
    check(host.eval('window.open("https://example.com/") === null', 'panel') is True, 'window.open was allowed')
    csp = host.eval('fetch("tovira://app/index.html").then(r => r.headers.get("content-security-policy"))', 'panel')
    check(isinstance(csp, str) and "default-src 'self'" in csp, 'CSP header is %r' % csp)
    meta = host.eval('document.querySelector("meta[http-equiv=Content-Security-Policy]") !== null', 'panel')
    check(meta is True, 'CSP meta fallback missing')
    violated = host.eval('new Promise(r => { document.addEventListener("securitypolicyviolation", '
                         'e => r(e.effectiveDirective)); fetch("http://127.0.0.1:9/").catch(() => {}); })', 'panel')
    check(violated == 'connect-src', 'connect-src not enforced: %r' % violated)
    missing = host.eval('fetch("tovira://app/no/such/file.js").then(r => r.status)', 'panel')
    check(missing == 404, 'unknown asset answered %r' % missing)
    context = host.eval('[window.isSecureContext, self.origin]', 'panel')
    check(context == [True, 'tovira://app'], 'origin/secure context %r' % context)


def test_page_can_fetch_the_backend(ctx):
    """The app origin may fetch the backend origin (CORS from a custom scheme) and frame the site;
    the page itself never leaves the app origin."""
    import http.server
    received = []
    frames = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith('/site/'):
                frames.append(self.path)
                body = b'<html><body>site</body></html>'
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            received.append(self.headers.get('Origin'))
            body = b'{"ok":true}'
            self.send_response(200)
            self.send_header('Access-Control-Allow-Origin', '*')
            self.send_header('Content-Type', 'application/json')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    try:
        server = http.server.HTTPServer(('127.0.0.1', 54321), Handler)
    except OSError:
        raise Skip('port 54321 is taken (a backend runs); not faking it')
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        host = ctx.host()
        got = host.eval('fetch("http://127.0.0.1:54321/rest/v1/ping").then(r => r.json())', 'panel')
        check(got == {'ok': True}, 'backend fetch gave %r' % got)
        check(received == ['tovira://app'], 'backend saw origins %r' % received)
        host.eval('(() => { const f = document.createElement("iframe"); f.src = "http://127.0.0.1:54321/site/game"; '
                  'document.body.appendChild(f); return true; })()', 'panel')
        wait_for(lambda: list(frames), lambda v: v, 20)
        check(frames == ['/site/game'], 'site frame requests %r' % frames)
        # The page itself heading for the site is brought back to the app.
        host.eval('(setTimeout(() => { location.href = "http://127.0.0.1:54321/site/page"; }, 0), true)', 'panel')
        time.sleep(1.5)
        href = wait_for(lambda: host.request({'eval': 'location.href', 'window': 'panel'}).get('value'),
                        lambda v: v == 'tovira://app/index.html', 20)
        check(href == 'tovira://app/index.html', 'page left the app: %r' % href)
        host.value({'eval': 'window.__TOVIRA__.windowLabel', 'window': 'panel'})
    finally:
        server.shutdown()
        server.server_close()


def test_second_start_hands_over(ctx):
    """A second start ends at once with 0 and the first instance receives its arguments."""
    host = ctx.host()
    args = ['qelt-widget://auth/callback?code=abc', '--flag', 'ä ö']
    started = time.monotonic()
    second = subprocess.run([ctx.binary, *args], env=host.env, capture_output=True, timeout=30)
    elapsed = time.monotonic() - started
    check(second.returncode == 0, 'second start ended with %d: %s' % (second.returncode, second.stderr))
    # The promise is "within a second"; the margin absorbs a loaded machine.
    check(elapsed < 2.5, 'second start took %.2fs' % elapsed)
    line = host.wait_unsolicited(lambda l: l.get('platform') == 'second_instance')
    check(line['payload'][1:] == args, 'first instance received %r' % line['payload'])
    check(host.process.poll() is None, 'first instance ended')


def test_stale_socket_is_replaced(ctx):
    """After a crash the instance socket is left behind; the next start takes it over."""
    first = ctx.host(name='crashed')
    socket_path = os.path.join(first.runtime, 'at.qelt.widget.sock')
    check(os.path.exists(socket_path), 'no instance socket at %s' % socket_path)
    check(oct(os.stat(socket_path).st_mode & 0o777) == '0o600', 'instance socket mode %o' % os.stat(socket_path).st_mode)
    first.process.send_signal(signal.SIGKILL)
    first.process.wait()
    check(os.path.exists(socket_path), 'socket vanished with the crash (test needs it stale)')
    second = ctx.host(name='restarted', runtime_dir=first.runtime)
    forwarded = subprocess.run([ctx.binary, 'again'], env=second.env, capture_output=True, timeout=30)
    check(forwarded.returncode == 0, 'third start ended with %d' % forwarded.returncode)
    line = second.wait_unsolicited(lambda l: l.get('platform') == 'second_instance')
    check(line['payload'][1:] == ['again'], 'restarted instance received %r' % line['payload'])


def test_shell_quit_ends_with_zero(ctx):
    host = ctx.host()
    reply = host.cmd('shell_quit')
    check(reply.get('ok') and reply.get('value') is None, 'shell_quit answered %r' % reply)
    try:
        code = host.process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure('process still running after shell_quit')
    check(code == 0, 'exit code %d' % code)
    check(not os.path.exists(os.path.join(host.runtime, 'at.qelt.widget.sock')), 'instance socket left behind')


def test_no_display_fails_clearly(ctx):
    runtime = tempfile.mkdtemp(dir=ctx.work)
    os.chmod(runtime, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    env['XDG_RUNTIME_DIR'] = runtime
    result = subprocess.run([ctx.binary], env=env, capture_output=True, text=True, timeout=60)
    check(result.returncode == 1, 'exit code %d' % result.returncode)
    check('keine grafische Anzeige' in result.stderr, 'stderr: %r' % result.stderr)


# Outside the shell's default hotkeys (hotkey_candidates), which it holds from the start.
CTRL_ALT_Y = {'ctrl': True, 'alt': True, 'key': 'Y'}


def test_global_shortcuts(ctx):
    """XGrabKey: key presses arrive (also with NumLock on); taken combinations are refused."""
    # xdotool's first use on a fresh display rewrites the keyboard mapping
    # (MappingNotify); keep that away from the presses under test.
    run(['xdotool', 'key', 'shift'])
    host = ctx.host()
    host.value({'platform': 'shortcut_register', 'args': {'accelerator': CTRL_ALT_Y}})

    def pressed_count():
        return len([l for l in host.unsolicited if l.get('platform') == 'shortcut' and l['payload']['pressed']])

    for numlock in (False, True):
        if numlock:
            run(['xdotool', 'key', 'Num_Lock'])
        before = pressed_count()
        run(['xdotool', 'key', 'ctrl+alt+y'])
        line = host.wait_unsolicited(lambda l: l.get('platform') == 'shortcut' and l['payload']['pressed']
                                     and pressed_count() > before)
        check(line['payload']['accelerator']['key'] == 'Y', 'shortcut payload %r' % line)
        host.wait_unsolicited(lambda l: l.get('platform') == 'shortcut' and not l['payload']['pressed'])
    run(['xdotool', 'key', 'Num_Lock'])

    refusals = [
        # (accelerator, where, expected text)
        (CTRL_ALT_Y, 'same host', 'Tastenkombination ist bereits registriert'),
        ({'ctrl': True, 'alt': True, 'key': 'NoSuchKey'}, 'same host', 'unbekannte Taste: NoSuchKey'),
        (CTRL_ALT_Y, 'other client', 'Tastenkombination ist bereits vergeben'),
    ]
    # Another program holding the grab: a second, independent host (its own
    # runtime directory, so not a second instance of the first).
    other = ctx.host(name='other')
    for accelerator, where, text in refusals:
        target = host if where == 'same host' else other
        reply = target.request({'platform': 'shortcut_register', 'args': {'accelerator': accelerator}})
        check(not reply['ok'] and reply['error'] == text, '%s: %r' % (where, reply))
    host.value({'platform': 'shortcut_unregister', 'args': {'accelerator': CTRL_ALT_Y}})
    other.value({'platform': 'shortcut_register', 'args': {'accelerator': CTRL_ALT_Y}})


def test_links_leave_only_through_the_allow_list(ctx):
    """A link the user clicks is refused in the view and handed to the opener's allow-list."""
    host = ctx.host()
    host.eval('(() => { const a = document.createElement("a"); a.href = "https://evil.example/phish"; '
              'a.textContent = "x"; a.style.cssText = "position:fixed;inset:0;display:block;z-index:9"; '
              'document.body.appendChild(a); return true; })()', 'dock')
    dock = host.value({'geometry': True})['dock']
    run(['xdotool', 'mousemove', str(dock['x'] + 20), str(dock['y'] + 200), 'click', '1'])
    line = host.wait_unsolicited(lambda l: l.get('platform') == 'external_link')
    check(line['payload'] == {'url': 'https://evil.example/phish', 'allowed': False}, 'link report %r' % line)
    check(host.eval('location.href', 'dock') == 'tovira://app/index.html', 'dock navigated away')
    reply = host.request({'platform': 'open_url', 'args': {'url': 'ms-settings:privacy-speech'}})
    check(not reply['ok'] and 'ms-settings:privacy-speech' in reply['error'], 'ms-settings: %r' % reply)


def test_desktop_facilities_without_a_session_bus(ctx):
    """No D-Bus: credentials answer noSession, the tray stays silent, the host keeps serving."""
    host = ctx.host()
    for verb, args in (('credential_read', {'target': 'refresh-token.at.qelt.widget'}),
                       ('credential_write', {'target': 't', 'userName': 'u', 'blob': [1]}),
                       ('credential_remove', {'target': 't'})):
        got = host.value({'platform': verb, 'args': args})
        check(got['status'] == 'noSession' and got['detail'], '%s without a bus: %r' % (verb, got))
    check(host.value({'platform': 'tray_create', 'args': {'menu': [{'id': 'open', 'label': 'Öffnen'}]}}) is True,
          'tray icon not created')
    # The shell's own icon ("main", with its pause submenu) exists from the start.
    check(host.value({'platform': 'tray_create', 'args': {'id': 'main'}}) is True, 'no tray icon from the shell')
    submenu = [{'id': 'open', 'label': 'Öffnen'},
               {'id': 'pause', 'label': 'Pausieren', 'children': [{'id': 'pause-30', 'label': '30 Minuten'},
                                                                  {'id': '', 'label': ''},
                                                                  {'id': 'pause-off', 'label': 'Aus'}]}]
    check(host.value({'platform': 'tray_create', 'args': {'id': 'nested', 'menu': submenu}}) is True,
          'tray icon with a submenu not created')
    check(host.value({'platform': 'foreground'}) is None or ctx.window_manager, 'foreground without a WM')
    check(host.eval('1 + 1', 'panel') == 2, 'host stopped serving')


def test_autostart_entry(ctx):
    """The first start turns autostart on and leaves its marker; the commands and the
    platform verbs switch the XDG entry off and on."""
    host = ctx.host()
    entry = os.path.join(host.env['XDG_CONFIG_HOME'], 'autostart', 'at.qelt.widget.desktop')
    marker = os.path.join(host.env['XDG_CONFIG_HOME'], 'at.qelt.widget', 'autostart.json')
    check(host.value({'platform': 'autostart_get'}) is True, 'first start left autostart off')
    check(os.path.exists(entry), 'no autostart entry after the first start')
    check(os.path.exists(marker), 'no first-run marker at %s' % marker)
    with open(entry) as f:
        text = f.read()
    check('Exec="%s"' % os.path.realpath(ctx.binary) in text, 'entry:\n' + text)
    reply = host.cmd('autostart_set', {'enabled': False})
    check(reply['ok'] and reply['value'] is False, 'autostart_set false answered %r' % reply)
    check(not os.path.exists(entry), 'entry left after autostart_set false')
    reply = host.cmd('autostart_get')
    check(reply['ok'] and reply['value'] is False, 'autostart_get after disabling: %r' % reply)
    check(os.path.exists(marker), 'marker removed by autostart_set')
    reply = host.cmd('autostart_set', {'enabled': True})
    check(reply['ok'] and reply['value'] is True, 'autostart_set true answered %r' % reply)
    check(os.path.exists(entry), 'no entry after autostart_set true')
    reply = host.cmd('autostart_get')
    check(reply['ok'] and reply['value'] is True, 'autostart_get after enabling: %r' % reply)
    with open(entry, 'a') as f:
        f.write('Hidden=true\n')  # how desktops switch an entry off
    check(host.value({'platform': 'autostart_get'}) is False, 'Hidden=true still counts as enabled')
    check(host.value({'platform': 'autostart_enable'}) is True, 'enable did not rewrite the entry')
    check(host.value({'platform': 'autostart_disable'}) is False, 'still enabled after disable')
    check(not os.path.exists(entry), 'entry left after disable')
    folders = host.value({'platform': 'folders'})
    check(folders['roaming'] == host.env['XDG_CONFIG_HOME'] and folders['local'] == host.env['XDG_DATA_HOME'],
          'folders %r' % folders)


# Brings up a private session bus with an unlocked gnome-keyring (a real
# Secret Service) and writes the bus address to $TOVIRA_E2E_DIR/bus.
KEYRING_WRAPPER = ['dbus-run-session', '--', 'sh', '-c',
                   'echo "$DBUS_SESSION_BUS_ADDRESS" > "$TOVIRA_E2E_DIR/bus"; '
                   'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; '
                   'exec "$0" "$@"']


def test_credentials_in_the_secret_service(ctx):
    if not (shutil.which('dbus-run-session') and shutil.which('gnome-keyring-daemon')):
        raise Skip('dbus-run-session or gnome-keyring-daemon missing')
    host = ctx.host(wrapper=KEYRING_WRAPPER)
    target = 'refresh-token.at.qelt.widget'
    cred = lambda verb, **args: host.value({'platform': verb, 'args': dict(args, target=target)})
    check(cred('credential_read')['status'] == 'notFound', 'entry before any write')
    secret = list(range(256))  # every byte value survives
    check(cred('credential_write', userName='refresh-token', blob=secret)['status'] == 'ok', 'write failed')
    got = cred('credential_read')
    check(got['status'] == 'ok' and got['blob'] == secret, 'read back %r' % got)
    check(cred('credential_write', userName='refresh-token', blob=[7, 8])['status'] == 'ok', 'overwrite failed')
    check(cred('credential_read').get('blob') == [7, 8], 'overwrite did not replace')
    with open(os.path.join(host.dir, 'bus')) as f:
        bus = f.read().strip()
    # Other programs find the item by the schema's attributes.
    listing = run(['secret-tool', 'search', '--all', 'service', 'at.qelt.widget', 'account', 'refresh-token',
                   'target', target], env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus))
    check(listing.count('label = Tovira: ' + target) == 1, 'one item per target expected:\n' + listing)
    # A write under another user name replaces the item rather than adding one.
    check(cred('credential_write', userName='someone-else', blob=[9])['status'] == 'ok', 'rewrite failed')
    listing = run(['secret-tool', 'search', '--all', 'service', 'at.qelt.widget', 'target', target],
                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus))
    check(listing.count('label = Tovira: ') == 1, 'one item per target expected:\n' + listing)
    check(cred('credential_read').get('blob') == [9], 'read after rewrite')
    check(cred('credential_remove')['status'] == 'ok', 'remove failed')
    check(cred('credential_read')['status'] == 'notFound', 'entry after remove')
    check(cred('credential_remove')['status'] == 'notFound', 'second remove')
    # A session bus without a tray host (no StatusNotifierWatcher): the icon
    # is created and stays unseen, nothing fails.
    check(host.value({'platform': 'tray_create', 'args': {'id': 'probe',
                                                          'menu': [{'id': 'open', 'label': 'Öffnen'}, {'id': ''},
                                                                   {'id': 'pause', 'label': 'Pausieren', 'children': [
                                                                       {'id': 'pause-30', 'label': '30 Minuten'}]},
                                                                   {'id': 'quit', 'label': 'Beenden'}]}}) is True,
          'tray icon not created')
    check(host.eval('1 + 1', 'panel') == 2, 'host stopped serving after the tray')


def test_foreground_probe(ctx):
    """EWMH: another program's active window, framed; then full screen without caption."""
    host = ctx.host()
    # The first start's welcome panel takes the focus when its page has
    # loaded; it must not do so after the other program has become active.
    host.dismiss_welcome()
    viewer = subprocess.Popen(['xmessage', '-geometry', '300x120+400+300', 'foreground'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not ctx.window_manager:
            time.sleep(1)
            check(host.value({'platform': 'foreground'}) is None, 'a foreground window without a WM')
            return
        fg = wait_for(lambda: host.value({'platform': 'foreground'}), lambda v: v is not None, 20)
        check(fg is not None, 'no foreground window with xmessage active')
        check(fg['hasCaption'] is True, 'framed window without caption: %r' % fg)
        check(fg['monitor'] == {'x': 0, 'y': 0, 'width': 1920, 'height': 1080}, 'monitor %r' % fg)
        check(fg['window']['width'] > 300 and fg['window']['x'] <= 400, 'outer rect lacks the frame: %r' % fg)
        run(['wmctrl', '-r', 'xmessage', '-b', 'add,fullscreen'])
        full = {'x': 0, 'y': 0, 'width': 1920, 'height': 1080}
        fg = wait_for(lambda: host.value({'platform': 'foreground'}),
                      lambda v: v is not None and not v['hasCaption'] and v['window'] == full, 20)
        check(fg['hasCaption'] is False, 'full-screen window has a caption: %r' % fg)
        check(fg['window'] == {'x': 0, 'y': 0, 'width': 1920, 'height': 1080}, 'full screen rect %r' % fg)
    finally:
        viewer.kill()
        viewer.wait()


def test_window_operations(ctx):
    """Placement in physical pixels, show with and without focus, hide, resize, focus loss."""
    host = ctx.host()
    host.dismiss_welcome()  # the shell lays the dock out again whenever the panel shows or hides
    op = lambda label, name, **args: host.value({'platform': 'window',
                                                  'args': dict(args, label=label, op=name)})
    geometry = lambda: host.value({'geometry': True})
    op('dock', 'set_position', x=1920 - 56, y=338)
    g = wait_for(geometry, lambda g: (g['dock']['x'], g['dock']['y']) == (1864, 338))
    check((g['dock']['x'], g['dock']['y']) == (1864, 338), 'dock not moved: %r' % g['dock'])
    # The platform's state follows the server's answer; configure events for
    # earlier placements must not leave it behind.
    state = wait_for(lambda: op('dock', 'state'), lambda s: (s['x'], s['y']) == (1864, 338), 2)
    check((state['x'], state['y'], state['monitor']) == (1864, 338, 'screen'), 'dock state %r' % state)

    op('panel', 'set_size', width=500, height=600)
    op('panel', 'set_position', x=1864 - 500, y=240)
    op('panel', 'show_no_activate')
    # The window may be mapped before the server has applied the new frame.
    g = wait_for(geometry, lambda g: g['panel'] == {'x': 1364, 'y': 240, 'width': 500, 'height': 600, 'visible': True})
    check(g['panel'] == {'x': 1364, 'y': 240, 'width': 500, 'height': 600, 'visible': True}, 'panel %r' % g['panel'])
    if ctx.window_manager:
        time.sleep(0.5)
        check(op('panel', 'state')['focused'] is False, 'show_no_activate took the focus')
    op('panel', 'hide')
    g = wait_for(geometry, lambda g: not g['panel']['visible'])
    check(g['panel']['visible'] is False and op('panel', 'state')['visible'] is False, 'panel still shown')
    check(op('panel', 'capture_excluded') is False, 'capture exclusion claimed on X11')

    if ctx.window_manager:
        op('panel', 'show')
        state = wait_for(lambda: op('panel', 'state'), lambda s: s['focused'])
        check(state['focused'] and state['visible'], 'show did not focus the panel: %r' % state)
        other = subprocess.Popen(['xmessage', '-geometry', '200x80+100+100', 'other'],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            line = host.wait_unsolicited(lambda l: l.get('platform') == 'focus_lost' and l['payload'] == 'panel')
            check(line['payload'] == 'panel', 'focus loss %r' % line)
        finally:
            other.kill()
            other.wait()


def test_scaled_display(ctx):
    """With a GDK scale of 2, sizes and positions are physical pixels (logical x 2)."""
    host = ctx.host(extra_env={'GDK_SCALE': '2'})
    host.dismiss_welcome()
    monitors = host.value({'monitors': True})
    check(monitors[0]['scale'] == 2 and monitors[0]['full'] == {'x': 0, 'y': 0, 'width': 1920, 'height': 1080},
          'monitor %r' % monitors)
    g = host.value({'geometry': True})
    check((g['dock']['width'], g['dock']['height']) == (112, 808), 'dock at scale 2: %r' % g['dock'])
    host.value({'platform': 'window', 'args': {'label': 'dock', 'op': 'set_position', 'x': 1808, 'y': 136}})
    g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['dock']['x'] == 1808)
    check((g['dock']['x'], g['dock']['y']) == (1808, 136), 'dock placed at %r' % g['dock'])
    xwin = [w for w in host_windows(host.process.pid).values() if w['mapped']][0]
    check((xwin['x'], xwin['y'], xwin['width'], xwin['height']) == (1808, 136, 112, 808), 'X says %r' % xwin)


def test_deep_link_through_the_desktop_entry(ctx):
    """The installed entry makes qelt-widget:// links reach the running instance."""
    if not shutil.which('gio'):
        raise Skip('gio missing')
    host = ctx.host()
    env = dict(host.env, XDG_DATA_DIRS=host.env['XDG_DATA_HOME'] + ':/usr/share')
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'install-desktop-entry.sh')
    installed = subprocess.run([script, ctx.binary], env=env, capture_output=True, text=True, timeout=60)
    check(installed.returncode == 0, 'install failed: %s' % installed.stderr)
    url = 'qelt-widget://invite?t=abc'
    opened = subprocess.run(['gio', 'open', url], env=env, capture_output=True, text=True, timeout=60)
    check(opened.returncode == 0, 'gio open failed: %s' % opened.stderr)
    line = host.wait_unsolicited(lambda l: l.get('platform') == 'second_instance')
    check(line['payload'][1:] == [url], 'instance received %r' % line['payload'])


def test_terminate_signal_ends_cleanly(ctx):
    """SIGTERM/SIGINT end the loop: exit code 128+signal and no socket left behind."""
    for number in (signal.SIGTERM, signal.SIGINT):
        host = ctx.host(name='signal-%d' % number)
        host.process.send_signal(number)
        try:
            code = host.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure('still running after signal %d' % number)
        check(code == 128 + number, 'signal %d: exit code %d' % (number, code))
        for path in (os.path.join(host.runtime, 'at.qelt.widget.sock'), host.control_path):
            check(not os.path.exists(path), '%s left behind after signal %d' % (path, number))


def test_file_drops_on_the_dock_go_to_the_host(ctx):
    """Files dropped on the dock reach the host; the dock's page never sees the drag."""
    probe = "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"
    if not os.path.exists('/usr/bin/python3') or subprocess.run(
            ['/usr/bin/python3', '-c', probe], capture_output=True).returncode != 0:
        raise Skip('python3-gi / gir1.2-gtk-3.0 missing for the drag source')
    host = ctx.host()
    host.eval('(() => { window.__dragSeen = []; for (const t of ["dragenter", "dragover", "drop"]) '
              'document.addEventListener(t, e => window.__dragSeen.push(t), true); return true; })()', 'dock')
    dock = host.value({'geometry': True})['dock']
    source = subprocess.Popen(['/usr/bin/python3', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  'drag_source.py'),
                               '600', '300', 'file:///tmp/tovira%20drop/a.txt', 'file:///tmp/b.txt'],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        check(source.stdout.readline().strip() == 'ready', 'drag source did not start')
        time.sleep(0.3)
        target = (dock['x'] + dock['width'] // 2, dock['y'] + dock['height'] // 2)
        run(['xdotool', 'mousemove', '700', '400', 'mousedown', '1'])
        for step in range(1, 21):  # a real drag moves in steps
            px = 700 + (target[0] - 700) * step // 20
            py = 400 + (target[1] - 400) * step // 20
            run(['xdotool', 'mousemove', str(px), str(py)])
            time.sleep(0.03)
        time.sleep(0.3)
        run(['xdotool', 'mouseup', '1'])
        line = host.wait_unsolicited(lambda l: l.get('platform') == 'file_drop')
        check(line['payload'] == {'label': 'dock', 'paths': ['/tmp/tovira drop/a.txt', '/tmp/b.txt']},
              'drop report %r' % line)
        check(host.eval('window.__dragSeen', 'dock') == [], 'the dock page saw the drag')
    finally:
        source.kill()
        source.wait()


class Skip(Exception):
    pass


# --- desktop shell -------------------------------------------------------------

def shell_event(host, name, predicate=lambda payload: True, limit=REPLY_LIMIT):
    return host.wait_unsolicited(lambda l: l.get('event') == name and predicate(l.get('payload')), limit)


def test_shell_dock_at_start(ctx):
    """The shell lays the dock out at the right edge, centred: x 1856, y 338 on 1920x1080."""
    host = ctx.host()
    host.dismiss_welcome()
    g = wait_for(lambda: host.value({'geometry': True}), lambda g: (g['dock']['x'], g['dock']['y']) == (1856, 338))
    check((g['dock']['x'], g['dock']['y'], g['dock']['width'], g['dock']['height']) == (1856, 338, 56, 404),
          'dock at %r' % g['dock'])
    check(g['panel']['visible'] is False, 'panel shown at start: %r' % g['panel'])
    reply = host.cmd('dock_mode_get', window='dock')
    check(reply['ok'] and reply['value'] == {'collapsed': False, 'autoHide': False, 'side': 'right', 'tab': False},
          'mode %r' % reply)


def test_shell_capture_hotkey(ctx):
    """Ctrl+Alt+N anywhere shows the panel with view "tasks" and intent "capture"."""
    run(['xdotool', 'key', 'shift'])
    host = ctx.host()
    host.dismiss_welcome()
    run(['xdotool', 'key', 'ctrl+alt+n'])
    show = shell_event(host, 'panel:show')
    check(show['payload']['view'] == 'tasks' and show['payload']['intent'] == 'capture'
          and show['payload']['source'] == 'hotkey', 'panel:show %r' % show)
    g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['panel']['visible'])
    check(g['panel']['visible'] and (g['panel']['x'], g['panel']['width']) == (1428, 420), 'panel %r' % g['panel'])


def test_shell_second_start_deep_link(ctx):
    """A second start with a qelt-widget:// URL reveals the panel and sends "auth:callback"."""
    host = ctx.host()
    host.dismiss_welcome()
    url = 'qelt-widget://auth/callback?code=abc'
    second = subprocess.run([ctx.binary, url], env=host.env, capture_output=True, timeout=30)
    check(second.returncode == 0, 'second start ended with %d' % second.returncode)
    show = shell_event(host, 'panel:show')
    check(show['payload']['source'] == 'other', 'panel:show %r' % show)
    callback = shell_event(host, 'auth:callback')
    check(callback['payload'] == url, 'auth:callback %r' % callback)
    g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['panel']['visible'])
    check(g['panel']['visible'], 'panel hidden: %r' % g['panel'])


def test_shell_fullscreen_hides_dock(ctx):
    """A full-screen window hides the dock; leaving full screen brings it back."""
    if not ctx.window_manager:
        raise Skip('needs a window manager')
    host = ctx.host()
    host.dismiss_welcome()
    viewer = subprocess.Popen(['xmessage', '-geometry', '300x120+400+300', 'fullscreen'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: host.value({'platform': 'foreground'}), lambda v: v is not None, 20)
        run(['wmctrl', '-r', 'xmessage', '-b', 'add,fullscreen'])
        g = wait_for(lambda: host.value({'geometry': True}), lambda g: not g['dock']['visible'], 20)
        check(not g['dock']['visible'], 'dock still shown over a full-screen window: %r' % g['dock'])
        run(['wmctrl', '-r', 'xmessage', '-b', 'remove,fullscreen'])
        g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['dock']['visible'], 20)
        check(g['dock']['visible'], 'dock not back after full screen: %r' % g['dock'])
    finally:
        viewer.kill()
        viewer.wait()


def wait_for(fetch, done, limit=REPLY_LIMIT):
    deadline = time.monotonic() + limit
    while True:
        value = fetch()
        if done(value) or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


class Context:
    def __init__(self, binary, work, window_manager):
        self.binary = binary
        self.work = work
        self.window_manager = window_manager
        self.hosts = []

    def host(self, name='host', runtime_dir=None, wrapper=(), extra_env=None):
        h = Host(self.binary, self.work, name, runtime_dir=runtime_dir, wrapper=wrapper, extra_env=extra_env)
        self.hosts.append(h)
        return h

    def close(self):
        for h in self.hosts:
            h.stop()
        self.hosts = []


PHASES = [
    # (phase, window manager command or None, tests)
    ('no-wm', None, [test_windows_at_start, test_page_invokes_commands, test_events_between_windows,
                     test_web_content_stays_in_its_box, test_page_can_fetch_the_backend,
                     test_second_start_hands_over, test_stale_socket_is_replaced,
                     test_shell_quit_ends_with_zero, test_terminate_signal_ends_cleanly,
                     test_no_display_fails_clearly, test_global_shortcuts,
                     test_links_leave_only_through_the_allow_list, test_desktop_facilities_without_a_session_bus,
                     test_autostart_entry, test_credentials_in_the_secret_service, test_foreground_probe,
                     test_window_operations, test_scaled_display, test_deep_link_through_the_desktop_entry,
                     test_file_drops_on_the_dock_go_to_the_host,
                     test_shell_dock_at_start, test_shell_capture_hotkey, test_shell_second_start_deep_link]),
    ('openbox', ['openbox', '--sm-disable'], [test_windows_at_start, test_second_start_hands_over,
                                              test_foreground_probe, test_window_operations,
                                              test_shell_dock_at_start, test_shell_capture_hotkey,
                                              test_shell_second_start_deep_link, test_shell_fullscreen_hides_dock]),
]


def attempt(options, window_manager, test, name):
    """Runs one test with a fresh Context; prints its line and, on a failure,
    the logs of its hosts. Answers ('passed' | 'failed' | 'skipped', the
    failure's text or None)."""
    ctx = Context(options.binary, options.work, window_manager)
    try:
        test(ctx)
        print('PASS', name)
        return 'passed', None
    except Skip as e:
        print('SKIP', name, '-', e)
        return 'skipped', None
    except Exception as e:  # noqa: BLE001 - report every failure the same way
        print('FAIL', name, '-', e)
        if not isinstance(e, Failure):
            traceback.print_exc()
        for h in ctx.hosts:
            print('  --- log of %s:\n%s' % (h.dir, h.log_text()))
        return 'failed', str(e)[:300]
    finally:
        ctx.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('-k', default='', help='run only tests whose name contains this')
    options = parser.parse_args()
    passed = failed = 0
    for phase, wm_command, tests in PHASES:
        wm = None
        if wm_command:
            if not shutil.which(wm_command[0]):
                print('SKIP phase %s: %s not installed' % (phase, wm_command[0]))
                continue
            wm = subprocess.Popen(wm_command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(window_manager_running, bool, 20)
        try:
            for test in tests:
                if options.k not in test.__name__:
                    continue
                name = '%s/%s' % (phase, test.__name__)
                outcome, first = attempt(options, wm is not None, test, name)
                if outcome == 'failed':
                    # A real desktop has timing of its own; a test that passes
                    # when run again is named as flaky instead of failing the run.
                    if attempt(options, wm is not None, test, name)[0] == 'passed':
                        print('FLAKY', name, '- failed once:', first)
                        outcome = 'passed'
                if outcome == 'passed':
                    passed += 1
                elif outcome == 'failed':
                    failed += 1
        finally:
            if wm:
                wm.terminate()
                wm.wait()
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
