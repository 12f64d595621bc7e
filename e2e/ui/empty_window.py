#!/usr/bin/python3
"""The floor of a WebKitGTK window's start: the smallest GTK window with a
WebKit view of the dock's size, showing a one-line page. Prints one JSON line
with wall-clock times in ms since the epoch, then ends:

  {"imported": <after python, GTK and WebKit were loaded>,
   "first_frame": <the page's first contentful paint>}

"first_frame" is read the way footprint_bench.py reads the dock's: the
first paint entry of the page's performance timeline, on the page's clock
(performance.timeOrigin + startTime).

Run with Debian's python3 (python3-gi, gir1.2-webkit2-4.1) under a display.
"""
import json
import os
import sys
import time

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

imported = time.time() * 1000

PAGE = '''<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#202024;color:#eee;font:14px sans-serif">Tovira
<script>
new PerformanceObserver((list, observer) => {
  const entry = list.getEntries()[0];
  observer.disconnect();
  window.webkit.messageHandlers.frame.postMessage(performance.timeOrigin + entry.startTime);
}).observe({type: "paint", buffered: true});
</script></body></html>'''


def main():
    content = WebKit2.UserContentManager()
    content.register_script_message_handler('frame')

    def on_frame(_manager, result):
        print(json.dumps({'imported': imported, 'first_frame': result.get_js_value().to_double()}), flush=True)
        Gtk.main_quit()

    content.connect('script-message-received::frame', on_frame)
    window = Gtk.Window()
    window.set_decorated(False)
    window.set_default_size(56, 404)
    view = WebKit2.WebView.new_with_user_content_manager(content)
    window.add(view)
    view.load_html(PAGE, 'about:blank')
    window.show_all()
    # A page that never paints must not keep the benchmark waiting.
    GLib.timeout_add_seconds(60, lambda: (print('{"error": "no paint within 60 s"}', flush=True), Gtk.main_quit()))
    Gtk.main()
    # Tearing the view down is no part of the measure; the benchmark only
    # waits for this process to end.
    os._exit(0)


if __name__ == '__main__':
    sys.exit(main())
