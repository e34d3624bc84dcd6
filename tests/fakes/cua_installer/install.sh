#!/bin/bash
# Test double of Cua Driver's install.sh, run as the application runs the real one
# (bash install.sh --no-connect --no-test, in the folder it was downloaded to).
# It does what the scenario folder named by CUA_FAKE_INSTALL holds (each file optional):
#   out, err   copied to standard output / standard error
#   hold       once "out" is written: create "started", then wait until "release" exists
#   link       two lines: a program, and the path where a symbolic link to it is made
#   exit       the exit status (default 0)
# Every run appends what it was given to "runs": arguments, folder, files beside it,
# their modes and the variables the application sets.
set -u
scenario="${CUA_FAKE_INSTALL:?CUA_FAKE_INSTALL names the scenario folder}"
here="$(cd "$(dirname "$0")" && pwd)"
# The real installer sources its two helpers from beside it.
. "$here/_install-common.sh"
. "$here/_install-rust.sh"

{
    echo "args: $0 $*"
    echo "cwd: $PWD"
    echo "files: $(LC_ALL=C ls -A | tr '\n' ' ')"
    echo "modes: $(stat -c '%a' . install.sh _install-rust.sh _install-common.sh | tr '\n' ' ')"
    for name in CUA_DRIVER_NO_CONNECT CUA_DRIVER_NO_TEST CI CUA_DRIVER_RS_VERSION; do
        echo "$name=${!name-unset}"
    done
    echo "helpers: $FAKE_COMMON_LOADED $FAKE_RUST_LOADED"
} >>"$scenario/runs"

[ -f "$scenario/out" ] && cat "$scenario/out"
if [ -f "$scenario/hold" ]; then
    : >"$scenario/started"
    while [ ! -e "$scenario/release" ]; do sleep 0.02; done
fi
[ -f "$scenario/err" ] && cat "$scenario/err" >&2
if [ -f "$scenario/link" ]; then
    { read -r program; read -r place; } <"$scenario/link"
    ln -s "$program" "$place"
fi
exit "$(cat "$scenario/exit" 2>/dev/null || echo 0)"
