#!/bin/sh
# install.sh - make install with a record of what it puts where, and make
# uninstall from that record.
#
#   install.sh install BUILD RECORD PREFIX [cmake --install options]
#   install.sh uninstall RECORD PREFIX
#
# DESTDIR comes from the environment, as for cmake --install.  The install
# is first made into a scratch stage, which tells every path it puts under
# PREFIX; the record keeps those paths and the directories that were not
# there yet, so that uninstall removes the files and then those
# directories once empty, never one that was there before, nor PREFIX
# itself.  A second install into the same place adds to the record.
set -eu
CMAKE=${CMAKE:-cmake}

fail() { echo "install.sh: $*" >&2; exit 1; }

install() {
	build=$1 record=$2 prefix=$3
	shift 3
	root=${DESTDIR:-}$prefix
	probe=$(mktemp -d)
	trap 'rm -rf "$probe"' EXIT
	DESTDIR=$probe "$CMAKE" --install "$build" --prefix "$prefix" "$@" >/dev/null
	{
		echo "$root"
		{
			# what an earlier install into the same place recorded still holds
			if [ -f "$record" ] && [ "$(head -n 1 "$record")" = "$root" ]; then
				tail -n +2 "$record"
			fi
			(cd "$probe$prefix" && find . -mindepth 1 ! -type d)
			(cd "$probe$prefix" && find . -mindepth 1 -type d) | while IFS= read -r dir; do
				[ -d "$root/$dir" ] || echo "$dir/"
			done
		} | sort -u
	} >"$probe/record"
	mv "$probe/record" "$record"
	DESTDIR=${DESTDIR:-} "$CMAKE" --install "$build" --prefix "$prefix" "$@"
}

uninstall() {
	record=$1 prefix=$2
	root=${DESTDIR:-}$prefix
	[ -f "$record" ] || fail "nothing to uninstall: no record of an install ($record)"
	was=$(head -n 1 "$record")
	[ "$was" = "$root" ] || fail "the last install went to $was, not $root: give the same PREFIX and DESTDIR"
	tail -n +2 "$record" | grep -v '/$' | while IFS= read -r path; do
		rm -f "$root/$path"
		echo "-- Removed: $root/${path#./}"
	done
	# the deepest first; one that holds other files stays
	tail -n +2 "$record" | grep '/$' | sort -r | while IFS= read -r dir; do
		rmdir "$root/$dir" 2>/dev/null || true
	done
	rm -f "$record"
}

case ${1:-} in
install) shift; [ $# -ge 3 ] || fail "usage: install.sh install BUILD RECORD PREFIX [OPTION...]"; install "$@" ;;
uninstall) shift; [ $# -eq 2 ] || fail "usage: install.sh uninstall RECORD PREFIX"; uninstall "$@" ;;
*) fail "usage: install.sh install|uninstall ..." ;;
esac
