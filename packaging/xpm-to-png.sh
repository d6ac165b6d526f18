#!/bin/sh
# xpm-to-png.sh IN.xpm OUT.png: the program icon as a PNG with its transparency, by netpbm
# (whose reader wants the C declaration without "const").
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed 's/^static const char/static char/' "$1" >"$tmp/icon.xpm"
xpmtoppm --alphaout="$tmp/alpha.pgm" "$tmp/icon.xpm" >"$tmp/icon.ppm"
pnmtopng -alpha="$tmp/alpha.pgm" "$tmp/icon.ppm" >"$tmp/icon.png"
mv "$tmp/icon.png" "$2"
