#!/bin/sh
# Takes the README's two screenshots of munk showing the example picture, under a virtual X
# screen: doc/window.png (the SDL window) and doc/terminal.png (the picture in an xterm,
# with its caption line). With no window manager on the screen, no title bar is drawn: the
# window's title is in its name (xdotool getwindowname).
# Needs the example build (tools/run-example.sh) and Debian's xvfb, xterm, xdotool,
# x11-utils, fonts-dejavu-core and imagemagick.
# usage: tools/screenshots.sh
set -eu
cd "$(dirname "$0")/.."
[ -x build/munk ] && [ -f build/mandel.pcx ] || { echo "run tools/run-example.sh first"; exit 1; }
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# Waits until a window whose name matches appears; prints its id.
window_named() {
    for _ in $(seq 100); do
        id=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window named $1" >&2
    return 1
}

# Runs munk at an xterm (font size, geometry, title, munk's environment), photographs the
# window named by the pattern once the picture is drawn, and presses Enter at the xterm.
shoot() {
    xterm -fa "DejaVu Sans Mono" -fs "$1" -geometry "$2" -title "$3" -bg black -fg grey \
        -e sh -c "$4 build/munk c build/mandel.pcx $work/$(basename "$6" .png).vrk; sleep 1" 2>/dev/null &
    shown=$(window_named "$5")
    sleep 3
    timeout 10 import -window "$shown" "$6"
    timeout 5 xdotool key --window "$(window_named "^$3\$")" Return
    sleep 1
}

# The window: munk run at a terminal, on the X screen.
shoot 10 80x24 "munk at a terminal" "" '^munk: ' doc/window.png
# The terminal picture: the same run with no display server named.
shoot 7 120x45 "munk in the terminal" "COLORTERM=truecolor env -u DISPLAY" \
    '^munk in the terminal$' doc/terminal.png
echo "doc/window.png and doc/terminal.png"
