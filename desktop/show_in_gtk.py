#!/usr/bin/python3
"""Shows a picture in a GTK window through gdk-pixbuf, as any GTK viewer would, under the
loader gdk-pixbuf picks for it, and saves the window as a PNG once it is drawn.

usage: show_in_gtk.py PICTURE SHOT.png"""
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

DRAWN_AFTER_MS = 1500


def main():
    path, shot = sys.argv[1], sys.argv[2]
    found, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
    if found is None:
        sys.exit(f"{path}: gdk-pixbuf has no loader for it")
    picture = GdkPixbuf.Pixbuf.new_from_file(path)
    caption = (f"{os.path.basename(path)}: {found.get_description()}, {width}×{height}, "
               f"through the gdk-pixbuf loader “{found.get_name()}” ({found.get_mime_types()[0]})")
    window = Gtk.Window(title=os.path.basename(path))
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    box.set_border_width(6)
    box.pack_start(Gtk.Label(label=caption), False, False, 0)
    box.pack_start(Gtk.Image.new_from_pixbuf(picture), True, True, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def save():
        drawn = window.get_window()
        Gdk.pixbuf_get_from_window(drawn, 0, 0, drawn.get_width(),
                                   drawn.get_height()).savev(shot, "png", [], [])
        Gtk.main_quit()
        return False

    GLib.timeout_add(DRAWN_AFTER_MS, save)
    Gtk.main()


main()
