#!/usr/bin/env python3
"""Real-host pictures for the gallery, as the X server shows the windows:
the welcome panel beside the dock, then, for a seeded and onboarded user,
the views of the panel (tasks, task detail, command bar, matrix in focus
mode, quick capture, settings, projects), each in both themes and both
languages. Run through host_gallery.sh (Xvfb and the backend stand-in on the
address the host build embeds); writes docs/gallery/host-NAME-LANG-THEME.png.

The host's page is the production build, so data is seeded through the
backend with the app's own action catalogue (host_seed.ts, bundled here),
and the pages are driven through the test-control socket's eval.
"""
import argparse
import base64
import hashlib
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, '..', '..'))
sys.path.insert(0, here)
from host_ui_e2e import BACKEND, WRAPPER, api, click, sign_in, site_code, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(here, '..', 'host'))
from host_e2e import Host  # noqa: E402

TIMEZONE = 'Europe/Berlin'

# A private session bus with an unlocked gnome-keyring (the Secret Service
# holds the local database's key; without it the panel shows the "cannot be
# read" banner a real desktop never shows), then host_ui_e2e's stand-in
# browser for the sign-in.
KEYRING_AND_BROWSER = ('dbus-run-session', '--', 'sh', '-c',
                       'printf gallery | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; ' + WRAPPER)

LOOK = '''(() => {
  localStorage.setItem("task.theme", %r);
  localStorage.setItem("task.language", %r);
  location.reload();
  return true;
})()'''

READY = '''(() => document.documentElement.dataset.theme === %r && document.documentElement.lang === %r
  && !!document.querySelector(%r))()'''

# Types into the element as React sees typing (value setter, then an input
# event per character); the window may lack the X keyboard focus.
TYPE = r'''(() => {
  const el = document.querySelector(%r);
  if (!el) return null;
  el.focus();
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  for (const ch of %s) {
    set.call(el, el.value + ch);
    el.setSelectionRange(el.value.length, el.value.length);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  return el.value;
})()'''

KEY = '''(() => {
  const target = document.activeElement ?? document.body;
  target.dispatchEvent(new KeyboardEvent('keydown', { key: %r, ctrlKey: %s, bubbles: true, cancelable: true }));
  return true;
})()'''

CLICK_TEXT = '''(() => {
  const el = [...document.querySelectorAll(%r)].find((e) => %s.test(e.textContent + ' ' + (e.getAttribute('aria-label') ?? '')));
  if (!el) return false;
  el.click();
  return true;
})()'''

TITLE = {'de': 'Steuerunterlagen sortieren', 'en': 'Sort the tax documents'}


def session(email):
    """A session of the user's own (the way another device signs in): the
    access token and user id for seeding."""
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b'=').decode()
    callback = site_code(BACKEND, email, challenge)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(callback).query)['code'][0]
    s = api(BACKEND, '/auth/v1/token?grant_type=pkce', {'auth_code': code, 'code_verifier': verifier})
    return s['access_token'], s['user']['id']


def bundle_seed(work):
    out = os.path.join(work, 'host_seed.mjs')
    subprocess.run(['npx', 'rolldown', os.path.join(here, 'host_seed.ts'), '--platform', 'node', '--format', 'esm',
                    '-o', out], cwd=os.path.join(root, 'ui'), check=True, capture_output=True)
    return out


def shoot(host, out, name, lang, theme, windows=('panel',)):
    """Takes the union of the windows' boxes from the root window, at 1x, and
    squeezes the colours when pngquant is there."""
    time.sleep(0.6)  # entry animations and fonts
    g = host.value({'geometry': True})
    boxes = [g[w] for w in windows]
    left = min(b['x'] for b in boxes)
    top = min(b['y'] for b in boxes)
    right = max(b['x'] + b['width'] for b in boxes)
    bottom = max(b['y'] + b['height'] for b in boxes)
    path = os.path.join(out, 'host-%s-%s-%s.png' % (name, lang, theme))
    subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                    '+repage', path], check=True, env=os.environ)
    if shutil.which('pngquant'):
        subprocess.run(['pngquant', '--force', '--skip-if-larger', '--output', path, '--', path], check=False)
    print('shot', os.path.basename(path), flush=True)


def welcome(args, work):
    host = Host(args.binary, work, 'gallery')
    try:
        host.dismiss_welcome()
        for theme in ('dark', 'light'):
            for lang in ('de', 'en'):
                for window in ('panel', 'dock'):
                    host.eval(LOOK % (theme, lang), window)
                for window, probe in (('panel', '.tk-gate'), ('dock', '.tk-dock')):
                    wait_for(lambda: host.eval(READY % (theme, lang, probe), window), lambda ok: ok is True)
                host.cmd('panel_reveal')
                wait_for(lambda: host.value({'geometry': True}), lambda g: g['panel']['visible'])
                shoot(host, args.out, 'welcome', lang, theme, ('dock', 'panel'))
                host.cmd('panel_hide')
    finally:
        host.stop()


def ev(host, expression):
    return host.eval(expression, 'panel')


def show(host, view):
    """Opens the view as its dock button does (the open view's button would
    close the panel, so only other views or a hidden panel)."""
    host.cmd('panel_toggle', {'view': view, 'requestedAt': 0})
    wait_for(lambda: host.value({'geometry': True})['panel']['visible'], bool, what='panel shown')


def views(args, work, seed, lang, theme):
    en = lang == 'en'
    email = 'host-gallery-%s-%s-%d@example.org' % (lang, theme, os.getpid())
    token, user = session(email)
    subprocess.run(['node', seed, BACKEND, token, user, lang, theme, TIMEZONE], check=True, cwd=os.path.join(root, 'ui'))
    wrapper = KEYRING_AND_BROWSER if shutil.which('dbus-run-session') and shutil.which('gnome-keyring-daemon') else ('sh', '-c', WRAPPER)
    host = Host(args.binary, work, 'gallery-views', wrapper=wrapper)
    try:
        sign_in(host, args.binary, email)
        host.cmd('panel_set_pinned', {'pinned': True})
        show(host, 'tasks')
        wait_for(lambda: ev(host, READY % (theme, lang, '.tk-tasks-view .tk-task-row')), lambda ok: ok is True,
                 what='tasks view in %s/%s' % (lang, theme))
        shoot(host, args.out, 'tasks', lang, theme)

        # Task detail.
        wait_for(lambda: ev(host, CLICK_TEXT % ('.tk-task-title', '/%s/' % TITLE[lang])), lambda ok: ok is True,
                 what='task title')
        wait_for(lambda: ev(host, '!!document.querySelector(".tk-task-detail")'), lambda ok: ok is True, what='detail')
        shoot(host, args.out, 'task-detail', lang, theme)
        ev(host, KEY % ('Escape', 'false'))
        wait_for(lambda: ev(host, '!document.querySelector(".tk-task-detail")'), lambda ok: ok is True, what='detail closed')

        # Command bar with a query.
        ev(host, 'document.querySelector(".tk-tasks-toolbar")?.focus?.() ?? true')
        ev(host, KEY % ('k', 'true'))
        wait_for(lambda: ev(host, '!!document.querySelector(".tk-command-field")'), lambda ok: ok is True, what='command bar')
        ev(host, TYPE % ('.tk-command-field', json.dumps('rep' if en else 'ber')))
        shoot(host, args.out, 'command-bar', lang, theme)
        ev(host, KEY % ('Escape', 'false'))
        wait_for(lambda: ev(host, '!document.querySelector(".tk-command-field")'), lambda ok: ok is True, what='bar closed')

        # Matrix in focus mode.
        wait_for(lambda: ev(host, CLICK_TEXT % ('button', '/Matrix in focus mode|Matrix im Fokus-Modus/')),
                 lambda ok: ok is True, what='matrix button')
        wait_for(lambda: ev(host, '!!document.querySelector(".tk-matrix-grid")'), lambda ok: ok is True, what='matrix')
        wait_for(lambda: host.value({'geometry': True})['panel']['width'], lambda w: w > 600, what='focus-mode width')
        shoot(host, args.out, 'matrix', lang, theme)
        wait_for(lambda: ev(host, CLICK_TEXT % ('button', '/Fokus-Modus beenden|Leave focus mode/')), lambda ok: ok is True,
                 what='focus mode button')
        wait_for(lambda: host.value({'geometry': True})['panel']['width'], lambda w: w < 600, what='normal width')

        # Settings.
        wait_for(lambda: click(host, 'button[aria-label="%s"]' % ('Settings' if en else 'Einstellungen'), 'panel'),
                 lambda ok: ok is True, what='settings button')
        wait_for(lambda: ev(host, 'document.querySelector("[data-testid=panel-title]")?.textContent ?? null'),
                 lambda t: t == ('Settings' if en else 'Einstellungen'), what='settings')
        shoot(host, args.out, 'settings', lang, theme)

        # Projects list.
        show(host, 'projects')
        wait_for(lambda: ev(host, 'document.querySelector("[data-testid=panel-title]")?.textContent ?? null'),
                 lambda t: t == ('Projects' if en else 'Projekte'), what='projects')
        wait_for(lambda: ev(host, 'document.body.textContent.includes(%r)' % ('Website relaunch' if en else 'Website-Relaunch')),
                 lambda ok: ok is True, what='seeded projects')
        shoot(host, args.out, 'projects', lang, theme)

        # Quick capture through its hotkey, with a date token typed.
        host.cmd('panel_hide')
        wait_for(lambda: host.value({'geometry': True})['panel']['visible'], lambda v: v is False, what='panel hidden')
        subprocess.run(['xdotool', 'key', 'shift'], capture_output=True)
        subprocess.run(['xdotool', 'key', 'ctrl+alt+n'], capture_output=True)
        wait_for(lambda: ev(host, '!!document.querySelector("form.tk-capture input")'), lambda ok: ok is True,
                 what='quick capture')
        ev(host, TYPE % ('form.tk-capture input', json.dumps('Buy flowers @fri' if en else 'Blumen kaufen @fr')))
        shoot(host, args.out, 'quick-capture', lang, theme)
    finally:
        host.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--only', default='', help='"welcome" or "views"; both when empty')
    parser.add_argument('--looks', default='de-dark en-dark de-light en-light')
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='tovira-host-gallery-')
    failed = 0
    try:
        if args.only in ('', 'welcome'):
            welcome(args, work)
        if args.only in ('', 'views'):
            seed = bundle_seed(work)
            for look in args.looks.split():
                lang, theme = look.split('-')
                try:
                    views(args, work, seed, lang, theme)
                except Exception as e:  # noqa: BLE001 - one look failing leaves the others to take
                    failed += 1
                    print('FAIL %s/%s: %s' % (lang, theme, e), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
