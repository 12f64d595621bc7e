#!/usr/bin/env python3
"""End-to-end test of notes inside the real host (WebKitGTK under Xvfb,
under openbox): Ctrl+Enter in quick capture saves the text as a note, and the
notes view, loaded when the dock opens it, lists the note and opens it in the
editor.

Run through e2e/ui/host_run.sh (display, backend stand-in on the address the
host build embeds); shares the sign-in helpers of host_ui_e2e.py.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_ui_e2e import BACKEND, click, onboarded_user, run_suite, sign_in, under_openbox, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import check  # noqa: E402

# Types into the focused field the way React sees typing, then presses
# Ctrl+Enter. Keys are dispatched in the page: without the keyboard focus on
# the window, X key events would not reach it.
TYPE_AND_CTRL_ENTER = r'''(() => {
  const el = document.activeElement;
  if (!el || el.tagName !== 'INPUT') return 'no input focused';
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  for (const ch of %s) {
    set.call(el, el.value + ch);
    el.setSelectionRange(el.value.length, el.value.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true }));
  return el.value;
})()'''

TITLE = 'Ideen für den Workshop'


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout


def test_ctrl_enter_in_capture_makes_a_note_that_opens_in_the_notes_view(ctx):
    under_openbox(capture_note_and_open_it, ctx)


def capture_note_and_open_it(ctx):
    email = 'host-e2e-notes-%d@example.org' % os.getpid()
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
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and (l.get('payload') or {}).get('intent') == 'capture')
    wait_for(lambda: host.eval('document.activeElement?.getAttribute("aria-label") ?? null'), lambda v: v == 'Task für heute',
             what='focus in the capture field')
    host.unsolicited = []
    typed = host.eval(TYPE_AND_CTRL_ENTER % repr(TITLE).replace("'", '"'))
    check(typed == TITLE, 'typed %r' % typed)
    status = wait_for(lambda: host.eval('document.querySelector(".tk-capture-status")?.textContent ?? null'),
                      lambda v: v is not None and v.startswith('Notiz'), what='note confirmation')
    check(status == 'Notiz „%s“ gespeichert.' % TITLE, 'status %r' % status)
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:status' and l['payload'].get('visible') is False)

    # The dock opens the notes view; its code loads on first use.
    check(click(host, 'button[data-view=notes]', 'dock') is True, 'notes button missing')
    host.wait_unsolicited(lambda l: l.get('event') == 'panel:show' and (l.get('payload') or {}).get('view') == 'notes')
    card = 'button.tk-note-card[aria-label="Notiz „%s“ öffnen"]' % TITLE
    wait_for(lambda: host.eval('!!document.querySelector(%r)' % card), lambda v: v is True, what='the note listed')
    check(click(host, card, 'panel') is True, 'note card')
    title = wait_for(lambda: host.eval('document.querySelector("input.tk-note-title")?.value ?? null'),
                     lambda v: v is not None, what='note editor')
    check(title == TITLE, 'editor title %r' % title)
    status = host.eval('document.querySelector("[data-testid=note-status]")?.textContent ?? null')
    check(status == 'Automatisch gespeichert', 'editor status %r' % status)


def main():
    return run_suite([test_ctrl_enter_in_capture_makes_a_note_that_opens_in_the_notes_view])


if __name__ == '__main__':
    sys.exit(main())
