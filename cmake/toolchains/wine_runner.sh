#!/bin/sh
# Runs a Windows test program under wine: "$@" is the wine loader, then the
# program and its arguments; WINEPREFIX comes from the caller.
#
# Debian's wineserver quits the moment its last client leaves. CTest starts
# wine programs in parallel and back to back, so a program could reach a
# server that was quitting and fail with "recvmsg: Connection reset by
# peer". A server for this prefix is started first, to stay a minute after
# its last client: a later program finds it running. If one is already
# running this call exits at once and that one serves.
"$(dirname "$1")/wineserver" -p60 </dev/null >/dev/null 2>&1 || true
exec "$@"
