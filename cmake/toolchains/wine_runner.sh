#!/bin/sh
# Runs a Windows test program under wine: "$@" is the wine loader, then the
# program and its arguments; WINEPREFIX comes from the caller.
#
# Debian's wineserver quits the moment its last client leaves. CTest starts
# wine programs in parallel and back to back, so a program could reach a
# server that was quitting and fail with "recvmsg: Connection reset by
# peer". So a server for this prefix is started first, to stay a minute after
# its last client, and a later program finds it running; if one runs already,
# this call exits at once and that one serves. The server's helper processes
# live as long as it does: wineboot starts them here, away from this
# program's output, which CTest reads until every holder has closed it.
if "$(dirname "$1")/wineserver" -p60 </dev/null >/dev/null 2>&1; then
    "$1" wineboot </dev/null >/dev/null 2>&1 || true
fi
exec "$@"
