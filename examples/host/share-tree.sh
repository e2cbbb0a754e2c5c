#!/bin/sh
# share-tree.sh TREE GROUP - prepares a BBS host tree for a host that runs
# its nodes, and so the door, as more than one Unix user (a telnet daemon's
# user and a console's, say), all members of GROUP:
#
#   - GROUP owns every file and directory of the tree;
#   - every directory is group-writable and set-group-ID, so that a file
#     created in it (a message file in MSGS, the door's log) takes GROUP too;
#   - every file is group-readable and group-writable.
#
# Run it as root or as the owner of the tree (a member of GROUP).  Symbolic
# links are not followed: only the tree itself is changed.  The users must
# then be members of GROUP, and the door must run with a umask of 002
# (quillet-door.sh sets it), so that what one creates the others can write.
set -eu
if [ $# -ne 2 ]; then
	echo "usage: share-tree.sh TREE GROUP" >&2
	exit 2
fi
tree=$1 group=$2
cd "$tree"
chgrp -R -- "$group" .
find . -type d -exec chmod g+rwxs {} +
find . -type f -exec chmod g+rw {} +
echo "$tree: owned by group $group, its directories group-writable and set-group-ID, its files group-writable"
echo "Now add each user the host runs nodes as to $group (usermod -aG $group USER), and run the door with umask 002"
