#!/bin/sh
# quillet-door.sh - a host's door command for QUILLET, for one node:
#
#     quillet-door.sh NODE [FILESPEC]    the door on node NODE (/D unless a
#                                        file spec is given)
#     quillet-door.sh NODE --check       the door's check of the host, started
#                                        as the door is
#
# The host runs it as the Unix user it runs the node as, with the caller's
# line as standard input and output.  It names the node's directory in
# VELMNODE and sets a umask of 002, so that a message file or log the door
# creates can be written by the host's other users of the tree's group
# (share-tree.sh prepares the tree).  Set the three names below for your
# host, or give them in the environment.
BBS=${BBS:-/bbs}                            # the tree: ctrl/, data/, node1/ ...
QUILLET=${QUILLET:-quillet}                 # the door, found on PATH
REASONS=${REASONS:-$BBS/ctrl/reasons.txt}   # the reason list file

case ${1:-} in
'' | *[!0-9]*)
	echo "usage: quillet-door.sh NODE [--check] [FILESPEC]" >&2
	exit 2 ;;
esac
VELMNODE=$BBS/node$1/
shift
export VELMNODE
check=
if [ "${1:-}" = --check ]; then
	check=--check
	shift
fi
[ $# -gt 0 ] || set -- /D
umask 002
exec "$QUILLET" $check "$REASONS" "$@"
