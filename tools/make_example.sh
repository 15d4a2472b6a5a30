#!/bin/sh
# Makes the example picture: the Mandelbrot set, 640x480, as an 8-bit PCX written by
# netpbm's ppmtopcx. usage: make_example.sh MANDELBROT-PROGRAM OUTPUT.pcx
set -eu
"$1" | ppmtopcx -8bit > "$2"
