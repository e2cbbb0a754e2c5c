#!/usr/bin/env bash
# readme.sh - the commands of the README and of doc/HOSTING.md that run
# unattended, run on a fresh clone as those documents give them, so that a
# command a document shows keeps working when either changes:
#
#   make demo                  (README) with no keys (</dev/null): the door
#                              ends at its first wait for a key, pumo-host
#                              says it ended with code 0, and make exits
#                              with 0
#   systemd-socket-activate .. (doc/HOSTING.md) the telnet listener, as
#                              written, from the source directory on the
#                              tree make demo left; telnet 127.0.0.1 2323
#                              (doc/HOSTING.md) reaches the door's menu and
#                              leaves it with Q, and the listener is stopped
#   make                       (README) the whole build
#   make install PREFIX=/usr DESTDIR=/tmp/pkg     (README) a staged install
#   make uninstall PREFIX=/usr DESTDIR=/tmp/pkg   (README) and nothing of
#                                                 it left
#   make deb                   (README) both packages in build-deb/packages/
#
# Each command is looked up in its document before it runs: the script
# fails when the document no longer holds the exact line (a line of an
# indented code block, its comment aside, a line ended by a backslash
# joined to the next).  The one change: the stage is a directory of this
# run in place of /tmp/pkg.  The listener takes the document's port, 2323
# on 127.0.0.1.
#
# usage: readme.sh SOURCE-DIR   (a fresh clone: it builds there, in build/
#                                and build-deb/, as the README's commands do)
set -euo pipefail
src=$(cd "${1:?usage: readme.sh SOURCE-DIR}" && pwd)
readme=$src/README.md hosting=$src/doc/HOSTING.md
scratch=$(mktemp -d)
listener= caller=
finish() {
	for pid in $listener $caller; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
	rm -rf "$scratch"
}
trap finish EXIT

fail() {
	echo "readme.sh: $*" >&2
	exit 1
}

# A document's command lines: each line of its indented code blocks, with
# a line ended by a backslash joined to the next and the comment after
# "  #" cut off.
commands() {
	awk '
	/^    / {
		line = substr($0, 5)
		sub(/^ +/, "", line)
		if (held != "")
			line = held " " line
		if (line ~ /\\$/) {
			held = substr(line, 1, length(line) - 1)
			sub(/ +$/, "", held)
			next
		}
		held = ""
		sub(/ +#.*$/, "", line)
		print line
		next
	}
	{ held = "" }' "$1"
}

# The command ($2), once the document ($1) is found to give it exactly.
gives() {
	commands "$1" | grep -qxF -- "$2" || fail "${1#"$src"/} no longer gives the command: $2"
	echo "readme.sh: ${1#"$src"/}: $2"
}

# Waits up to ten seconds for text in a file.
wait_for() {
	for _ in $(seq 100); do
		grep -qaF -- "$1" "$2" && return 0
		sleep 0.1
	done
	fail "no '$1' in $2 after ten seconds: $(cat -v "$2")"
}

# Runs a command from a document (given) in the source directory, its
# output in $scratch/out; fails, with the output, when it fails.
run() {
	status=0
	(cd "$src" && eval "$1") >"$scratch/out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$scratch/out" >&2; fail "$1: exit code $status"; }
}

gives "$readme" 'make demo'
run 'make demo </dev/null'
for said in 'FileName you are removing:' 'The door ended with exit code 0.'; do
	grep -qaF "$said" "$scratch/out" || { cat "$scratch/out" >&2; fail "make demo did not say: $said"; }
done

# the listener as doc/HOSTING.md writes it (three lines), from the source
# directory; the client as it writes it, its keys from a FIFO
cmd='systemd-socket-activate --inetd --accept --listen=127.0.0.1:2323 -E VELMNODE=$PWD/build/demo/node1/ -E PUMO_CHARSET=utf-8 $PWD/build/quillet $PWD/examples/reasons.txt /D'
gives "$hosting" "$cmd"
(cd "$src" && eval "exec $cmd") >"$scratch/listener" 2>&1 &
listener=$!
wait_for 'Listening on 127.0.0.1:2323' "$scratch/listener"
client='telnet 127.0.0.1 2323'
gives "$hosting" "$client"
mkfifo "$scratch/keys"
(cd "$src" && eval "exec $client") <"$scratch/keys" >"$scratch/client" 2>&1 &
caller=$!
exec 3>"$scratch/keys"
wait_for 'FileName you are removing:' "$scratch/client"
printf 'bigdemo.zip\r' >&3
wait_for 'User Who Uploaded this File:' "$scratch/client"
printf 'modem mouse\r' >&3
wait_for 'Command:' "$scratch/client"
printf 'Q' >&3
wait_for 'Connection closed' "$scratch/client"
exec 3>&-
wait "$caller" || fail "$client: exit code $?"
caller=
kill "$listener"
wait "$listener" 2>/dev/null || true
listener=

gives "$readme" 'make'
run 'make'

stage=$scratch/pkg
install='make install PREFIX=/usr DESTDIR=/tmp/pkg'
gives "$readme" "$install"
run "${install/\/tmp\/pkg/$stage}"
for program in quillet quillet-pending quillet-notify pumo-host; do
	[ -x "$stage/usr/bin/$program" ] || fail "$install: no $program in /usr/bin of the stage"
done
uninstall='make uninstall PREFIX=/usr DESTDIR=/tmp/pkg'
gives "$readme" "$uninstall"
run "${uninstall/\/tmp\/pkg/$stage}"
# all that may stay is the prefix itself
left=$(cd "$stage" && find . -mindepth 1 ! -path ./usr)
[ -z "$left" ] || fail "$uninstall left: $left"

gives "$readme" 'make deb'
run 'make deb'
for package in quillet libpumo-dev; do
	ls "$src"/build-deb/packages/"$package"_*.deb >/dev/null 2>&1 || fail "make deb made no $package package"
done
echo "readme.sh: every command ran as the README and doc/HOSTING.md give it"
