#!/usr/bin/env python3
"""Real-host pictures for the gallery: the welcome panel beside the dock, as
the X server shows them, in both themes and both languages (the host under
Xvfb, no sign-in needed). Run through host_gallery.sh; writes
docs/gallery/host-welcome-LANG-THEME.png.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Host, wait_for  # noqa: E402

LOOK = '''(() => {
  localStorage.setItem("task.theme", %r);
  localStorage.setItem("task.language", %r);
  location.reload();
  return true;
})()'''

READY = '''(() => document.documentElement.dataset.theme === %r && document.documentElement.lang === %r
  && !!document.querySelector(%r))()'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix='tovira-host-gallery-')
    host = Host(args.binary, work, 'gallery')
    try:
        host.dismiss_welcome()
        for theme in ('dark', 'light'):
            for lang in ('de', 'en'):
                for window, probe in (('panel', '.tk-gate'), ('dock', '.tk-dock')):
                    host.eval(LOOK % (theme, lang), window)
                for window, probe in (('panel', '.tk-gate'), ('dock', '.tk-dock')):
                    wait_for(lambda: host.eval(READY % (theme, lang, probe), window), lambda ok: ok is True)
                host.cmd('panel_reveal')
                g = wait_for(lambda: host.value({'geometry': True}), lambda g: g['panel']['visible'])
                time.sleep(0.8)
                dock, panel = g['dock'], g['panel']
                left = min(dock['x'], panel['x'])
                top = min(dock['y'], panel['y'])
                right = max(dock['x'] + dock['width'], panel['x'] + panel['width'])
                bottom = max(dock['y'] + dock['height'], panel['y'] + panel['height'])
                out = os.path.join(args.out, 'host-welcome-%s-%s.png' % (lang, theme))
                subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top), '+repage', out],
                               check=True, env=os.environ)
                print('shot', os.path.basename(out))
                host.cmd('panel_hide')
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
