#!/usr/bin/env python3
"""Benchmark: the panel's data-open-ms (show request to first frame) in the
real host, beside the floor of the same show: a bare listener in the same
page that only waits for the next animation frame after "panel:show".

Run through e2e/ui/bench.sh (display and settings as the UI host tests).
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'host'))
from host_e2e import Host  # noqa: E402

RUNS = 15

ARM = '''(() => {
  const root = document.querySelector(".tk-panel");
  if (root) root.removeAttribute("data-open-ms");
  window.__floor = null;
  if (!window.__floorListening) {
    window.__floorListening = true;
    window.__TOVIRA__.listen("panel:show", (show) => {
      requestAnimationFrame(() => { window.__floor = Date.now() - show.requestedAt; });
    });
  }
  return true;
})()'''

READ = '''(() => {
  const v = document.querySelector(".tk-panel")?.getAttribute("data-open-ms");
  return v == null || window.__floor == null ? null : [Number(v), window.__floor];
})()'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--binary', required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='tovira-open-bench-')
    host = Host(args.binary, work, 'bench')
    try:
        host.eval(ARM, 'panel')
        time.sleep(1.0)
        opens, floors = [], []
        for i in range(RUNS + 2):
            host.cmd('panel_hide', window='panel')
            time.sleep(0.3)
            host.eval(ARM, 'panel')
            host.eval('window.__TOVIRA__.invoke("panel_toggle", {view: "home", requestedAt: Date.now()}).then(() => true)', 'dock')
            deadline = time.monotonic() + 10
            got = None
            while time.monotonic() < deadline and got is None:
                got = host.eval(READ, 'panel')
                if got is None:
                    time.sleep(0.05)
            if got is None:
                raise SystemExit('no data-open-ms after a show')
            if i >= 2:  # the first shows warm up the page
                opens.append(got[0])
                floors.append(got[1])
        m = statistics.median(opens)
        b = statistics.median(floors)
        print('BENCH ui.host_panel_open_ms median=%.1fms baseline=%.1fms ratio=%.2f' % (m, b, m / b if b > 0 else float('inf')))
    finally:
        host.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
