#!/bin/sh
# Takes the README's screenshot of a GTK window showing the example picture through the
# loader: doc/gtk-window.png. The window is python3-gi's, on a virtual X screen, and
# gdk-pixbuf takes the loader and the file type from the build tree (no install).
# Needs a build with the example (tools/run-example.sh) and Debian's xvfb, python3-gi,
# gir1.2-gtk-3.0 and fonts-dejavu-core; Debian's own python3, which python3-gi belongs to.
# usage: desktop/screenshot.sh [BUILD]   (BUILD defaults to build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/mandel.vrk" ] || { echo "no $build/mandel.vrk: run tools/run-example.sh first"; exit 1; }
cmake --build "$build" --target desktop_files >/dev/null
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")" GDK_PIXBUF_MODULE_FILE="$build/desktop/loaders.cache" \
    XDG_DATA_DIRS="$PWD/$build/desktop/share:/usr/local/share:/usr/share" XDG_DATA_HOME="$work" \
    NO_AT_BRIDGE=1 /usr/bin/python3 desktop/show_in_gtk.py "$build/mandel.vrk" doc/gtk-window.png
echo "doc/gtk-window.png"
