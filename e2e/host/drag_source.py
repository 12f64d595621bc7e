#!/usr/bin/python3
"""Test helper: a small GTK window that drags file URIs (text/uri-list).

    drag_source.py X Y URI...

Shows a 200x200 undecorated window at X,Y; a mouse drag that starts inside it
carries the URIs. Prints "ready" once mapped, exits when the drag ends.
"""
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
window = Gtk.Window(title='drag-source')
window.set_decorated(False)
window.set_default_size(200, 200)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label='drag me'))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
box.connect('drag-data-get', lambda w, ctx, data, info, time: data.set_uris(uris))
box.connect('drag-end', lambda *a: GLib.timeout_add(200, Gtk.main_quit))
window.connect('map-event', lambda *a: print('ready', flush=True))
window.show_all()
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
