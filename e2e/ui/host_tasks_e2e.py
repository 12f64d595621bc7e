#!/usr/bin/env python3
"""End-to-end tests of the task views inside the real host (WebKitGTK under
Xvfb, under openbox): the capture hotkey opens the capture screen with the
focus in its field, Enter creates the task and the panel hides 600 ms later.

Run through e2e/ui/host_run.sh (display, backend stand-in on the address the
host build embeds); shares the sign-in helpers of host_ui_e2e.py.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import BACKEND, onboarded_user, run_suite, sign_in, under_openbox, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import check  # noqa: E402

# Types into the focused field the way React sees typing (value setter, then
# an input event per character), then presses Enter. The window may not have
# the keyboard focus without a window manager, so keys do not go through X.
TYPE_AND_ENTER = r'''(() => {
  const el = document.activeElement;
  if (!el || el.tagName !== 'INPUT') return 'no input focused';
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  for (const ch of %s) {
    set.call(el, el.value + ch);
    el.setSelectionRange(el.value.length, el.value.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  window.__enterAt = performance.now();
  el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  return el.value;
})()'''

def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def test_capture_hotkey_creates_the_task_and_hides(ctx):
    # Under a window manager, as on a desktop: without one an X window only
    # has the keyboard focus while the pointer is over it, and the panel
    # would hide on focus loss instead of after the confirmation.
    under_openbox(capture_and_hide, ctx)


def capture_and_hide(ctx):
    email = 'host-e2e-capture-%d@example.org' % os.getpid()
    onboarded_user(BACKEND, email)
    host = ctx.host()
    sign_in(host, ctx.binary, email)
    wait_for(lambda: host.eval('document.querySelector(".tk-panel")?.dataset.body ?? null'), lambda v: v == 'view',
             what='signed-in views')
    host.cmd('panel_hide', window='panel')
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')
    # xdotool's first use on a fresh display rewrites the keyboard mapping.
    run(['xdotool', 'key', 'shift'])
    run(['xdotool', 'key', 'ctrl+alt+n'])
    show = host.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and (l.get('payload') or {}).get('intent') == 'capture')
    check(show['payload'].get('view') == 'tasks', 'show %r' % show)
    ready = wait_for(lambda: host.eval('document.querySelector("form.tk-capture")?.dataset.readyMs ?? null'),
                     lambda v: v is not None, what='capture screen with data-ready-ms')
    check(float(ready) >= 0, 'data-ready-ms %r' % ready)
    focused = host.eval('document.activeElement?.getAttribute("aria-label") ?? null')
    check(focused == 'Task für heute', 'focus in %r' % focused)
    state = wait_for(lambda: host.value({'platform': 'window', 'args': {'label': 'panel', 'op': 'state'}}),
                     lambda s: s['focused'], what='panel with the keyboard focus')
    check(state['focused'], 'the shown capture panel lacks the focus: %r' % state)
    host.unsolicited = []
    before_enter = time.monotonic()
    typed = host.eval(TYPE_AND_ENTER % '"Steuer @morgen "')
    check(typed == 'Steuer ', 'the date token did not resolve: %r' % typed)
    status = wait_for(lambda: host.eval('document.querySelector(".tk-capture-status")?.textContent ?? null'),
                      lambda v: v is not None and v.startswith('„Steuer“ für'), what='confirmation')
    check(status.endswith('angelegt.'), 'status %r' % status)
    left = host.eval('document.querySelector("form.tk-capture input")?.value ?? null')
    check(left == '', 'field after the save: %r' % left)
    # The confirmation stays readable: the panel hides 600 ms after Enter,
    # not earlier (on a focus loss, say). Only the lower bound is checked;
    # how much later it hides on a loaded machine is no test's business.
    hidden = host.wait_unsolicited(lambda l: l.get('event') == 'panel:status' and l['payload'].get('visible') is False)
    waited = (time.monotonic() - before_enter) * 1000
    check(waited >= 600, 'panel hid %.0f ms after Enter: %r' % (waited, hidden))
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden after the save')


def main():
    return run_suite([test_capture_hotkey_creates_the_task_and_hides])


if __name__ == '__main__':
    sys.exit(main())
