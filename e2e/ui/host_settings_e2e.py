#!/usr/bin/env python3
"""End-to-end tests of the settings screen inside the real host (WebKitGTK
under Xvfb): the hotkey recorder takes real key presses from the X server and
the recorded combination opens the panel through the host's key grab; the
dock side choice moves the real dock window.

Run through e2e/ui/host_run.sh (display, backend stand-in on the address the
host build embeds); shares the sign-in helpers of host_ui_e2e.py.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import BACKEND, click, onboarded_user, panel_title, run_suite, sign_in, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Failure, check, window_manager_running  # noqa: E402

# The settings directory's name inside the roaming folder.
SETTINGS_ID = 'at.qelt.widget'
# The dock keeps this gap (at scale 1) to the screen edge it sits at.
DOCK_GAP = 8


def xdotool(*args):
    subprocess.run(['xdotool', *args], capture_output=True, timeout=30, check=True)


def forget_window_manager():
    """Removes the root window's mark of a running window manager. The X
    server keeps it after the manager ended (host_run.sh starts it without
    resets), and a stale one would pass the wait for the next manager."""
    subprocess.run(['xprop', '-root', '-remove', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, timeout=30)


class Openbox:
    """openbox for the duration of a with-block. Without a window manager an X
    window has the keyboard focus only while the pointer is over it, so key
    presses meant for the panel need one."""

    def __init__(self, work):
        self.log_path = os.path.join(work, 'openbox.log')

    def __enter__(self):
        if not shutil.which('openbox'):
            raise Failure('openbox is missing (scripts/deps.sh installs it)')
        forget_window_manager()
        self.log = open(self.log_path, 'ab')
        self.process = subprocess.Popen(['openbox', '--sm-disable'], stdout=self.log, stderr=subprocess.STDOUT)
        try:
            wait_for(window_manager_running, bool, what='openbox running')
        except Failure as e:
            alive = self.process.poll() is None
            root = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], capture_output=True, text=True, timeout=30)
            self.__exit__()
            with open(self.log_path, 'rb') as f:
                raise Failure('%s; openbox %s; xprop -root: %r %r; openbox log: %s'
                              % (e, 'still running' if alive else 'ended with %s' % self.process.returncode,
                                 root.stdout, root.stderr, f.read().decode(errors='replace')[-1500:]))
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
        self.log.close()
        forget_window_manager()


def settings_open(ctx, who):
    """A signed-in, onboarded user's panel showing the settings screen."""
    email = 'host-e2e-settings-%s-%d@example.org' % (who, os.getpid())
    onboarded_user(BACKEND, email)
    host = ctx.host()
    sign_in(host, ctx.binary, email)
    wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null'), lambda v: v == 'view',
             what='signed-in views')
    check(click(host, 'button[aria-label="Einstellungen"]', 'panel') is True, 'settings button')
    wait_for(lambda: panel_title(host), lambda v: v == 'Einstellungen', what='settings screen')
    return host


def hotkey_shown(host, action):
    return host.eval('document.querySelector(".tk-hotkey[data-action=%s] kbd")?.textContent ?? null' % action)


def shortcut_presses(host):
    return [l['payload']['accelerator'] for l in host.unsolicited
            if l.get('platform') == 'shortcut' and l['payload'].get('pressed')]


def test_recorded_panel_hotkey_opens_the_panel(ctx):
    with Openbox(ctx.work):
        # xdotool's first use on a fresh display rewrites the keyboard mapping
        # (MappingNotify); keep that away from the presses under test.
        xdotool('key', 'shift')
        host = settings_open(ctx, 'hotkey')
        wait_for(lambda: hotkey_shown(host, 'panel'), lambda v: v == 'Strg+Alt+Leertaste', what='default panel hotkey shown')

        # The recorder takes the focus; the keys must reach it through the X
        # server, so the panel has to hold the keyboard focus.
        check(click(host, '.tk-hotkey[data-action=panel] button', 'panel') is True, '"Ändern" of the panel hotkey')
        wait_for(lambda: host.eval('document.activeElement?.classList.contains("tk-hotkey-recorder") ?? false'),
                 bool, what='focused recorder')
        wait_for(lambda: host.value({'platform': 'window', 'args': {'label': 'panel', 'op': 'state'}})['focused'],
                 bool, what='panel with the keyboard focus')
        # A modifier alone records nothing; the recorder is still open after it.
        xdotool('key', 'shift')
        xdotool('key', 'ctrl+shift+p')
        wait_for(lambda: hotkey_shown(host, 'panel'), lambda v: v == 'Strg+Umschalt+P', what='recorded hotkey shown')

        status = host.value({'cmd': 'hotkeys_get', 'args': {}, 'window': 'panel'})
        panel = next(s for s in status if s['action'] == 'panel')
        check(panel['accelerator'] == 'Ctrl+Shift+P' and panel['problem'] is None, 'host status %r' % panel)
        roaming = host.value({'platform': 'folders', 'args': {}})['roaming']
        with open(os.path.join(roaming, SETTINGS_ID, 'hotkeys.json')) as f:
            stored = json.load(f)
        check(stored == {'panel': 'Ctrl+Shift+P'}, 'hotkeys.json %r' % stored)

        # Pinned, so the focus-loss check cannot take the shown panel back:
        # the hide below starts one (120 ms after the focus left), and on a
        # loaded machine the window manager may hand the re-shown panel the
        # focus only after it ran. Whether the hotkey opens the panel is the
        # question here, not that rule.
        check(host.cmd('panel_set_pinned', {'pinned': True}).get('ok'), 'panel_set_pinned')
        host.cmd('panel_hide', window='panel')
        wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')
        host.unsolicited = []
        # The old combination first, then the new one: the X server delivers
        # them in order, so a grab the old one still held would report first
        # (and its toggle would be undone by the new one).
        xdotool('key', 'ctrl+alt+space')
        xdotool('key', 'ctrl+shift+p')
        show = host.wait_unsolicited(lambda l: l.get('event') == 'panel:show')
        check((show['payload'] or {}).get('source') == 'hotkey', 'show %r' % show)
        # Only the new combination is grabbed: any other reported press is
        # the old one still held.
        presses = [tuple(bool(p.get(m)) for m in ('ctrl', 'alt', 'shift', 'super')) + (p.get('key'),)
                   for p in shortcut_presses(host)]
        check(presses and all(p == (True, False, True, False, 'P') for p in presses), 'grabbed presses %r' % presses)
        try:
            wait_for(lambda: host.value({'geometry': True})['panel']['visible'], bool, what='panel shown by the new hotkey')
        except Failure as e:
            trail = [l for l in host.unsolicited if l.get('platform') or str(l.get('event', '')).startswith('panel:')]
            raise Failure('%s; after the presses: %r' % (e, trail))


def dock_rect(host):
    g = host.value({'geometry': True})['dock']
    return g['x'], g['y'], g['width'], g['height']


def side_switch_moves_the_dock(ctx, who):
    host = settings_open(ctx, who)
    monitors = host.value({'monitors': True})
    work = next(m for m in monitors if m['primary'])['work'] if len(monitors) > 1 else monitors[0]['work']
    check(monitors[0].get('scale', 1) == 1, 'the display is expected at scale 1: %r' % monitors)

    def at(side):
        def placed(rect):
            x, _, w, _ = rect
            want = work['x'] + DOCK_GAP if side == 'left' else work['x'] + work['width'] - DOCK_GAP - w
            return x == want
        return placed

    start = wait_for(lambda: dock_rect(host), at('right'), what='dock at the right edge')
    wait_for(lambda: host.eval('document.querySelector("[data-testid=settings-dock] input[value=right]")?.checked ?? null'),
             bool, what='"Rechts" chosen')
    # Each side and back: the window moves to that edge, keeps its size and
    # height on screen, and the host's mode says the same.
    for side in ('left', 'right'):
        check(click(host, '[data-testid=settings-dock] input[type=radio][value=%s]' % side, 'panel') is True,
              'radio %s' % side)
        moved = wait_for(lambda: dock_rect(host), at(side), what='dock at the %s edge' % side)
        check(moved[1:] == start[1:], 'dock %s: %r, before %r' % (side, moved, start))
        mode = host.value({'cmd': 'dock_mode_get', 'args': {}, 'window': 'panel'})
        check(mode['side'] == side, 'dock mode %r' % mode)
        wait_for(lambda: host.eval('document.querySelector("[data-testid=settings-dock] input[value=%s]")?.checked ?? null'
                                   % side), bool, what='radio shows %s' % side)


def test_dock_side_moves_the_dock_window(ctx):
    side_switch_moves_the_dock(ctx, 'dock')


def test_dock_side_moves_the_dock_window_under_openbox(ctx):
    with Openbox(ctx.work):
        side_switch_moves_the_dock(ctx, 'dock-wm')


def main():
    return run_suite([test_recorded_panel_hotkey_opens_the_panel, test_dock_side_moves_the_dock_window,
                      test_dock_side_moves_the_dock_window_under_openbox])


if __name__ == '__main__':
    sys.exit(main())
