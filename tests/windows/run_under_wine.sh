#!/bin/sh
# Runs a Windows test program under Wine, in a fresh Wine prefix of its own that is removed afterwards, on
# a virtual X display (the clipboard and windows need one).
set -eu
program=$1
shift

prefix=$(mktemp -d "${TMPDIR:-/tmp}/maltrove-wine.XXXXXX")
cleanup() {
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT INT TERM

export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installers, and a crash ends the program instead of waiting in Wine's debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineboot --init >/dev/null 2>&1
# Let that first session end, so that the program's session starts on the virtual display.
wineserver --wait
xvfb-run -a wine "$program" "$@"
