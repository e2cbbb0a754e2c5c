#!/bin/sh
# run.sh - doors built as their authors build them, against the kit
# installed into a stage: the least door, door.c (the header in both
# orders, C99 and C11, and as door.cpp C++17 and C++20, every warning an
# error), and the example doors, in C and in C++, once with pkg-config and
# once with CMake's find_package.  Each least door is run and must print
# the package's version.  Before them, the header alone compiles clean in
# the four languages, every operation and global it declares is the
# library's under its C name, and the whole library links into a door in C
# with the C compiler: it needs nothing of the C++ runtime.
#
#   run.sh STAGE PREFIX OUT [BUILD]
#
# STAGE is the DESTDIR the kit was installed under with PREFIX.  With BUILD
# (a build tree of this source, configured for PREFIX), its kit component is
# installed there afresh first.  The doors go to OUT/pkg-config and
# OUT/cmake, and OUT/builds lists the directories made.  CC, CXX, CMAKE,
# NM, DOOR_FLAGS (more compile and link flags: a sanitizer's) and
# PUMO_VERSION (the version the build gave) may be set.  Without pkg-config
# only the CMake builds are made, and the run ends with 77, skipped.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../examples
stage=$1 prefix=$2 out=$3 build=${4:-}
root=$stage$prefix
CC=${CC:-cc}
CXX=${CXX:-c++}
CMAKE=${CMAKE:-cmake}
NM=${NM:-nm}
flags="-Wall -Wextra -pedantic -Werror ${DOOR_FLAGS:-}"
log=$out/log

fail() { echo "run.sh: $*" >&2; exit 1; }
# a command's output shown only when it fails, with the message given
must() { why=$1; shift; "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$why"; }; }
quiet() { must "failed: $*" "$@"; }

mkdir -p "$out"
rm -f "$out/builds"
if [ -n "$build" ]; then
	rm -rf "$stage"
	quiet env DESTDIR="$stage" "$CMAKE" --install "$build" --component kit
fi

# the headers a door includes, and nothing the kit keeps to itself
headers=$(cd "$root/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./pumo/platform/dosopen.h ./pumo/platform/fileinfo.h ./pumo/platform/utf8state.h ./pumo/pumo.h " ] || fail "installed headers: $headers"
pc=$(find "$root" -name pumo.pc)
[ -n "$pc" ] || fail "no pumo.pc under $root"
! find "$root" -name 'libpumo.so*' | grep -q . || fail "a shared library was installed"
lib=$(find "$root" -name libpumo.a)
[ -n "$lib" ] || fail "no libpumo.a under $root"
include=$root/include/pumo

# The languages a door may be written in: C99 and C11 are C, built with CC
# from a .c file, C++17 and C++20 with CXX from a .cpp file
standards="c99 c11 c++17 c++20"
in_c() { case $1 in c[0-9]*) ;; *) return 1 ;; esac; }
compiler() { if in_c "$1"; then echo "$CC"; else echo "$CXX"; fi; }
suffix() { if in_c "$1"; then echo c; else echo cpp; fi; }

# The header alone, needing no other before it, in each of them
for std in $standards; do
	source=$out/header.$(suffix $std)
	echo '#include <pumo.h>' >"$source"
	must "pumo.h alone does not compile as $std" \
		$(compiler $std) -std=$std $flags -fsyntax-only -I"$include" "$source"
done

# Each operation and global of the header, under its C name in the library
# (pause is pumo_pause, as the header defines it), so that a door in C
# finds them all
. "$here/../kitnames.sh"
symbols=$("$NM" -g --defined-only "$lib" | awk 'NF == 3 { print $3 }')
declared=$(for name in $(kit_functions "$include/pumo.h") $(kit_globals "$include/pumo.h") pumo_ver cp437_utf8; do
	[ "$name" != pause ] && echo "$name" || echo pumo_pause
done)
for name in $declared; do
	echo "$symbols" | grep -q -x -- "$name" || fail "libpumo.a has no symbol $name, which pumo.h declares"
done
# and nothing else under a plain name a door might give a global of its own:
# the kit's own are C++ names, or begin with kit_, plat_ or pumo_; a
# library built with AddressSanitizer also holds its indicator of each
# global, __odr_asan. and the global's name, which no C name can be
for name in $symbols; do
	case $name in
	_Z* | kit_* | plat_* | pumo_* | __odr_asan.*) ;;
	*) echo "$declared" | grep -q -x -- "$name" ||
		fail "libpumo.a has a symbol $name that pumo.h does not declare: a door's own $name would clash" ;;
	esac
done

# The whole library, every file of it, linked into door.c by the C compiler
must "libpumo.a does not link into a door in C" \
	$CC -std=c11 $flags -DSYSTEM_FIRST=0 -DPACKAGE_VERSION='""' -I"$include" -o "$out/door-whole" \
	"$here/door.c" -Wl,--whole-archive "$lib" -Wl,--no-whole-archive

# Each least door checks that the library is the version its package says,
# and prints it: the build's, when the build said.
check_doors() {
	for door in "$1"/door-*; do
		got=$("$door") || fail "$door failed"
		[ -z "${PUMO_VERSION:-}" ] || [ "$got" = "$PUMO_VERSION" ] \
			|| fail "$door is version $got, the build's $PUMO_VERSION"
	done
}

if command -v pkg-config >/dev/null; then
	dir=$out/pkg-config
	rm -rf "$dir"
	mkdir -p "$dir"
	# the stage's package alone, its paths taken into the stage
	export PKG_CONFIG_SYSROOT_DIR="$stage" PKG_CONFIG_LIBDIR="$(dirname "$pc")"
	unset PKG_CONFIG_PATH
	version=$(pkg-config --modversion pumo)
	kit=$(pkg-config --cflags --libs pumo)
	pids=
	for std in $standards; do
		for first in 0 1; do
			$(compiler $std) -std=$std $flags -DSYSTEM_FIRST=$first -DPACKAGE_VERSION="\"$version\"" \
				-o "$dir/door-$std-$first" "$here/door.$(suffix $std)" $kit &
			pids="$pids $!"
		done
	done
	# each example door as examples/README.md builds it
	for source in "$examples"/*.c "$examples"/*.cpp; do
		case $source in
		*.c) compile="$CC -O2" ;;
		*) compile="$CXX -std=c++17 -O2" ;;
		esac
		door=$(basename "$source"); door=${door%.*}
		$compile $flags -o "$dir/$door" "$source" $kit &
		pids="$pids $!"
	done
	for pid in $pids; do
		wait "$pid" || fail "a build with pkg-config failed"
	done
	check_doors "$dir"
	echo pkg-config >>"$out/builds"
else
	echo "run.sh: pkg-config is missing: only the CMake builds are made" >&2
fi

quiet "$CMAKE" -S "$here" -B "$out/cmake-build" -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_PREFIX_PATH="$root" -DSTAGE="$stage" -DEXAMPLES="$examples" \
	-DCMAKE_C_COMPILER="$CC" -DCMAKE_C_FLAGS="$flags" \
	-DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$flags" \
	-DCMAKE_EXE_LINKER_FLAGS="${DOOR_FLAGS:-}" -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out/cmake"
quiet "$CMAKE" --build "$out/cmake-build" -j "$(nproc 2>/dev/null || echo 2)"
check_doors "$out/cmake"
echo cmake >>"$out/builds"

# doc/DOORS.md shows examples/hello.c whole
awk '/^```c$/ { show = 1; next } /^```$/ { show = 0 } show' "$here/../../doc/DOORS.md" \
	| cmp -s - "$examples/hello.c" || fail "doc/DOORS.md does not show examples/hello.c as it is"

command -v pkg-config >/dev/null || exit 77
