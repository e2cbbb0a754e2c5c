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
#   A first host, steps 2 to 6 (README) on the staged install: the tree
#                              laid out, the reason list file copied, the
#                              check with no problem, the host's command
#                              left at the menu with Q, the pumo-host run
#                              that delivers reason 2 to Modem Mouse, then
#                              quillet-pending listing it marked on node 2
#                              and the log's last line ending in
#                              "delivered, node 2 marked"
#   cc ... hello.c, pumo-host -- ./hello   (README) the kit's first door
#                              built against the stage and answered once
#   make uninstall PREFIX=/usr DESTDIR=/tmp/pkg   (README) and nothing of
#                                                 it left
#   make deb                   (README) both packages in build-deb/packages/
#   sudo dpkg -i ..., sudo dpkg -r ...   (README) looked up only: .ci/run
#                              installs and removes the packages so, after
#                              lintian
#
# Each command is looked up in its document before it runs: the script
# fails when the document no longer holds the exact line (a line of an
# indented code block, its comment aside, a line ended by a backslash
# joined to the next).  What changes, so that nothing outside this run is
# touched: the stage is a directory of this run in place of /tmp/pkg, and
# the first host's commands (here) run on the stage in place of the
# system's sudo make install, their tree /bbs a directory of this run.
# The listener takes the document's port, 2323 on 127.0.0.1.  A command
# that takes keys (converse) gets them from a FIFO, each once the text it
# answers has appeared.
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

# Runs a command (given) in the source directory with its keys from a
# FIFO: after it, pairs of a text to wait for in its output and the keys
# (printf %b) to type once it is there; the FIFO is closed after the last
# pair.  Its output in $scratch/talk, its exit code in $status.
converse() {
	local cmd=$1
	shift
	rm -f "$scratch/keys"
	mkfifo "$scratch/keys"
	: >"$scratch/talk"                 # nothing of the last command's
	(cd "$src" && eval "exec env $cmd") <"$scratch/keys" >>"$scratch/talk" 2>&1 &  # env: VAR=... too
	caller=$!
	exec 3>"$scratch/keys"
	while [ $# -ge 2 ]; do
		wait_for "$1" "$scratch/talk"
		printf '%b' "$2" >&3
		shift 2
	done
	exec 3>&-
	status=0
	wait "$caller" || status=$?
	caller=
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
cmd='systemd-socket-activate --inetd --accept --listen=127.0.0.1:2323 -E VELMNODE=$PWD/build/demo/node1/ -E PUMO_CHARSET=utf-8 -E QUILLET_LOG=$PWD/build/demo/quillet.log $PWD/build/quillet $PWD/examples/reasons.txt /D'
gives "$hosting" "$cmd"
(cd "$src" && eval "exec $cmd") >"$scratch/listener" 2>&1 &
listener=$!
wait_for 'Listening on 127.0.0.1:2323' "$scratch/listener"
client='telnet 127.0.0.1 2323'
gives "$hosting" "$client"
converse "$client" 'FileName you are removing:' 'bigdemo.zip\r' \
	'User Who Uploaded this File:' 'modem mouse\r' 'Command:' 'Q' 'Connection closed' ''
[ $status -eq 0 ] || fail "$client: exit code $status"
kill "$listener"
wait "$listener" 2>/dev/null || true
listener=

# make demo again after the telnet caller: its tree is laid out anew
run 'make demo </dev/null'
grep -qaF 'The door ended with exit code 0.' "$scratch/out" \
	|| { cat "$scratch/out" >&2; fail "make demo after the telnet caller did not run the door"; }

gives "$readme" 'make'
run 'make'

stage=$scratch/pkg
install='make install PREFIX=/usr DESTDIR=/tmp/pkg'
gives "$readme" "$install"
run "${install/\/tmp\/pkg/$stage}"
for program in quillet quillet-pending quillet-notify pumo-host; do
	[ -x "$stage/usr/bin/$program" ] || fail "$install: no $program in /usr/bin of the stage"
done
# A first host, on the stage: the README's command (given) as it runs
# here, on the stage's programs and files, its tree in this run
tree=$scratch/bbs
here() {
	local c=${1#sudo }
	c=${c//\/usr\/local/$stage/usr}
	printf '%s' "${c//\/bbs/$tree}"
}
export PATH="$stage/usr/bin:$PATH" USER="${USER:-$(id -un)}"
for step in 'sudo install -d -o "$USER" /bbs' 'pumo-host --tree /bbs -- true' \
	'cp /usr/local/share/doc/quillet/reasons.txt /bbs/ctrl/reasons.txt' \
	'VELMNODE=/bbs/node1/ quillet --check /bbs/ctrl/reasons.txt'; do
	gives "$readme" "$step"
	run "$(here "$step")"
done
! grep -q '^problem:' "$scratch/out" || { cat "$scratch/out" >&2; fail "the check found a problem"; }
# the host's command, left at the menu; then pumo-host's run, which
# delivers, and ends with the code of a run that reached the notice
for step in 'VELMNODE=/bbs/node1/ quillet /bbs/ctrl/reasons.txt /D' \
	'pumo-host --tree /bbs -- quillet /bbs/ctrl/reasons.txt /D'; do
	gives "$readme" "$step"
	case $step in
	pumo-host*) pick=2 code=1 end=('The door ended with exit code 1.' '') ;;
	*) pick=Q code=0 end=() ;;
	esac
	converse "$(here "$step")" 'FileName you are removing:' 'BIGDEMO.ZIP\r' \
		'User Who Uploaded this File:' 'Modem Mouse\r' 'Command:' "$pick" "${end[@]}"
	[ $status -eq $code ] || { cat -v "$scratch/talk" >&2; fail "$step: exit code $status"; }
done
step='quillet-pending -n /bbs/node1/'
gives "$readme" "$step"
run "$(here "$step")"
grep -qE '^ +7 +Modem Mouse +[0-9]+ +1 +2$' "$scratch/out" \
	|| { cat "$scratch/out" >&2; fail "$step does not list the notice marked on node 2"; }
step='tail -n 1 /bbs/data/quillet.log'
gives "$readme" "$step"
run "$(here "$step")"
grep -q 'delivered, node 2 marked$' "$scratch/out" \
	|| { cat "$scratch/out" >&2; fail "$step: the notice is not logged as delivered"; }

# The kit's first door, built against the stage's kit
pc=$(dirname "$(find "$stage" -name pumo.pc | head -n 1)")
build_hello='cc -O2 -o hello examples/hello.c $(pkg-config --cflags --libs pumo)'
gives "$readme" "$build_hello"
run "export PKG_CONFIG_PATH=$pc PKG_CONFIG_SYSROOT_DIR=$stage; $build_hello"
gives "$readme" 'pumo-host -- ./hello'
converse 'pumo-host -- ./hello' 'Your favourite colour?' 'teal\r' 'The door ended with exit code 0.' ''
rm -f "$src/hello"
[ $status -eq 0 ] || { cat -v "$scratch/talk" >&2; fail "pumo-host -- ./hello: exit code $status"; }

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
gives "$readme" 'sudo dpkg -i build-deb/packages/*.deb'
gives "$readme" 'sudo dpkg -r quillet libpumo-dev'
echo "readme.sh: every command ran as the README and doc/HOSTING.md give it"
