#!/bin/sh
# Opens an installed munk.html in chromium, headless, in a new empty profile and with
# nothing fetched for the browser itself, and checks that the page's converter started: its
# module compiled and its status line asks for a picture. Prints that line.
# usage: tools/open-page.sh /usr/share/munk/munk.html
set -eu
page=$1
[ -f "$page" ] || { echo "$page is not there"; exit 1; }
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "no chromium to open $page with (tools/setup.sh installs it)"; exit 1; }
profile=$(mktemp -d "${TMPDIR:-/tmp}/munk-page-profile-XXXXXX")
trap 'rm -rf "$profile"' EXIT
# The sandbox cannot start as root; anyone else keeps it.
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
# The virtual time lets the page's start (compiling the module) finish before the DOM is
# written out.
dom=$(timeout 120 "$browser" --headless $sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --virtual-time-budget=20000 --dump-dom "file://$page" 2>/dev/null) ||
    { echo "chromium did not open $page"; exit 1; }
status=$(printf '%s\n' "$dom" | sed -n 's/.*<p id="status"[^>]*>\([^<]*\)<.*/\1/p')
if printf '%s\n' "$dom" | grep -q '<body data-ready="yes"' && [ "$status" = "Pick or drop a picture." ]; then
    echo "$page opens in chromium: $status"
else
    echo "$page does not start in chromium: ${status:-no status line}"
    exit 1
fi
