#!/usr/bin/env python3
"""Puts the page together: the HTML template with the style, the scripts and the
WebAssembly module (in base64) inline, so that the page is one file that needs nothing else.

make_page.py TEMPLATE CSS MODULE OUTPUT SCRIPT...
"""
import base64
import sys


def main():
    template, css, module, output, *scripts = sys.argv[1:]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    with open(css, encoding="utf-8") as f:
        style = f.read()
    with open(module, "rb") as f:
        encoded = base64.b64encode(f.read()).decode("ascii")
    # 100 characters a line, so that the page stays a text file that tools can show.
    encoded = "\n".join(encoded[i:i + 100] for i in range(0, len(encoded), 100))
    script = "\n".join(open(path, encoding="utf-8").read() for path in scripts)
    for marker, text in (("@STYLE@", style), ("@MODULE@", encoded), ("@SCRIPT@", script)):
        if page.count(marker) != 1:
            sys.exit(f"make_page.py: {template} must hold {marker} once")
        if "</script" in text.lower() or "</style" in text.lower():
            sys.exit(f"make_page.py: what goes in for {marker} would end its element")
        page = page.replace(marker, text)
    with open(output, "w", encoding="utf-8") as f:
        f.write(page)
    # The figures the README gives, which the page's test checks against the page.
    with open(module, "rb") as f:
        wasm = len(f.read())
    print(f"munk.html: {len(page.encode('utf-8'))} bytes, of which its module takes "
          f"{len(encoded)} in base64 ({wasm} bytes of WebAssembly)")


if __name__ == "__main__":
    main()
