#!/bin/sh
# manual.sh - the kit's manual keeps up with its header.
#
# Every function kit/pumo.h declares has its prototype in doc/pumo.3 and a
# page of its own, doc/NAME.3pumo, that is the link ".so man3/pumo.3"; no
# link page is left for a function that has gone; every session global of
# PUMO_GLOBALS and every named constant of the header is named in the page.
# These need only sed and grep.  Where groff, mandoc or man are installed,
# that page and the programs' pages (doc/*.1) are also formatted without a
# warning and without words run together, and a link page shows pumo(3) both from the source tree and from
# a manual tree laid out as installed.
#
# usage: manual.sh SOURCE-DIR
set -u
root=${1:?usage: manual.sh SOURCE-DIR}
header=$root/kit/pumo.h
page=$root/doc/pumo.3
status=0

fail() {
	echo "manual.sh: $*" >&2
	status=1
}

# the page's words with the font changes and the zero-width escapes taken
# out, so that \fBKM_UPCASE\fP reads as KM_UPCASE
words=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' "$page")

# each declaration of a function starts its line: "type name(", the type
# with any * before the name
functions=$(sed -n -E -e '/^(typedef|static_assert|#)/d' \
	-e 's/^[A-Za-z_][A-Za-z0-9_ ]*[ *]([a-z_][a-z0-9_]*)\(.*/\1/p' "$header")
[ -n "$functions" ] || fail "no function found in $header"

for name in $functions; do
	# the prototype, as .B or .BI writes it: "type name(" in quotes
	grep -q -E "^\.BI? \"[^\"]*[ *]$name\(" "$page" ||
		fail "$name: no prototype in doc/pumo.3"
	link=$root/doc/$name.3pumo
	[ "$(cat "$link" 2>/dev/null)" = ".so man3/pumo.3" ] ||
		fail "$name: doc/$name.3pumo is not the link .so man3/pumo.3"
done

for link in "$root"/doc/*.3pumo; do
	name=$(basename "$link" .3pumo)
	echo "$functions" | grep -q -x "$name" ||
		fail "doc/$name.3pumo: kit/pumo.h declares no $name"
done

globals=$(sed -n -E 's/^[[:space:]]*X\([^,]*,[[:space:]]*([a-z_][a-z0-9_]*),.*/\1/p' "$header")
[ -n "$globals" ] || fail "no session global found in $header"
constants=$(grep -o -h -E '\b(NODE|ACTION|MISC|KM|SMSG|END|DOS)_[A-Z0-9_]+' \
	"$header" "$root/kit/platform/dosopen.h" | sort -u)
for name in $globals $constants pumo_ver; do
	echo "$words" | grep -q -w -- "$name" || fail "$name: not named in doc/pumo.3"
done

# ---- formatting, where the tools are there ----

# Words run together.  A macro of alternating fonts (.BR, .IR, .BI and the
# like) joins its arguments with no space between them, so prose written as
# its further arguments (".IR 0007.msg ), one text after another") comes out
# as one word ("0007.msg),onetextafteranother"), and groff does not warn.
# Such a run is a word of the formatted page that the source never writes
# but that is two or more of the source's words, each of two letters or
# more, one after another; a placeholder joined to letters on purpose
# (".BI node N /xtrn.dat", ".IR i th") is not.  Words are the runs of
# letters, without regard to case, of the source's text less its comments,
# macro names and escapes, and of the page as groff formats it on long
# lines without hyphenation.  Prints each run found.
runs_together() {
	groff -t -man -Tutf8 -P-cbou -rLL=250n -rHY=0 "$1" 2>/dev/null |
	LC_ALL=C awk -v source="$1" '
	function words(text, into) {
		text = tolower(text)
		while (match(text, /[a-z]+/)) {
			into[substr(text, RSTART, RLENGTH)] = 1
			text = substr(text, RSTART + RLENGTH)
		}
	}
	BEGIN {
		while ((getline line < source) > 0) {
			if (line ~ /^[.\047][ \t]*\\"/)
				continue
			gsub(/\\[&%c]/, "", line)
			gsub(/\\f(\(..|\[[^]]*\]|.)/, "", line)
			gsub(/\\(\(..|\[[^]]*\]|\*\(..|\*.|.)/, " ", line)
			if (line ~ /^[.\047]/)
				sub(/^[.\047][ \t]*[^ \t]*/, "", line)
			words(line, known)
		}
	}
	{
		delete seen
		words($0, seen)
		for (w in seen) {
			if (w in known || w in told)
				continue
			n = length(w)
			split("", ends)
			ends[0] = 1
			for (i = 2; i <= n; i++)
				for (j = 0; j <= i - 2 && !(i in ends); j++)
					if ((j in ends) && substr(w, j + 1, i - j) in known)
						ends[i] = 1
			if (n in ends) {
				told[w] = 1
				print w
			}
		}
	}'
}

# every page of the project, the programs' pages in section 1 too
for each in "$page" "$root"/doc/*.1; do
	if command -v groff >/dev/null 2>&1; then
		warnings=$(groff -t -man -Tutf8 -ww "$each" 2>&1 >/dev/null)
		[ -z "$warnings" ] || fail "groff warns on $(basename "$each"): $warnings"
		runs=$(runs_together "$each")
		[ -z "$runs" ] || fail "words run together in $(basename "$each"):" $runs
	fi
	if command -v mandoc >/dev/null 2>&1; then
		warnings=$(mandoc -Tlint -W warning "$each" 2>&1)
		[ -z "$warnings" ] || fail "mandoc warns on $(basename "$each"): $warnings"
	fi
done
command -v groff >/dev/null 2>&1 || echo "manual.sh: no groff: the pages' formatting is not checked"

# A link page shows the page when it names it from the root of its manual
# tree: from doc/ through its link man3 -> ., and from a tree laid out as
# make install lays it out.
shows_page() {
	out=$("$@" 2>&1)
	case $out in
	*warning* | *"can't open"* | *"No such file"*) return 1 ;;
	*PUMO\(3\)*"OPERATIONS"*) return 0 ;;
	*) return 1 ;;
	esac
}

if command -v man >/dev/null 2>&1; then
	export MANPAGER=cat PAGER=cat MANWIDTH=80
	shows_page sh -c "cd '$root/doc' && man -l getstr.3pumo" ||
		fail "cd doc; man -l getstr.3pumo does not show pumo(3)"
	tree=$(mktemp -d) || exit 1
	mkdir "$tree/man3"
	cp "$page" "$root"/doc/*.3pumo "$tree/man3/"
	shows_page man -M "$tree" 3pumo getstr ||
		fail "man 3pumo getstr does not show pumo(3) from an installed tree"
	rm -rf "$tree"
else
	echo "manual.sh: no man: the link pages are not shown"
fi

exit $status
