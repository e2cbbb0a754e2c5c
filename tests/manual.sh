#!/bin/sh
# manual.sh - the kit's manual keeps up with its header.
#
# Every function kit/pumo.h declares has its prototype in doc/pumo.3 and a
# page of its own, NAME.3pumo, that doc/pages.awk cuts from pumo.3's
# reference; no page is made for a function that has gone, and none is
# kept by hand in doc/; every session global of PUMO_GLOBALS and every
# named constant of the header is named in pumo.3.  The pages are made
# afresh here; each line of their text is a line of pumo.3's reference and
# each line of the reference is in a page, and given a build tree, the
# pages it made (BUILD/man/man3) are these.  These need only sed, grep and
# awk.  Where groff, mandoc, lexgrog or man are installed, pumo.3, the made
# pages and the programs' pages (doc/*.1) are also formatted without a
# warning and without words run together, whatis can read each page's
# NAME line, each page of an operation shows its own name and prototype
# and no other operation's, and getstr's page shows it both read as a file
# and from a manual tree laid out as installed.  A section of a program's
# page that the README or a document in doc/ sends the reader to
# ("`quillet(1)`, HOST EXAMPLES", "`quillet(1)` (LOG)") is one the page has.
#
# usage: manual.sh SOURCE-DIR [BUILD-DIR]
set -u
root=${1:?usage: manual.sh SOURCE-DIR [BUILD-DIR]}
build=${2:-}
header=$root/kit/pumo.h
page=$root/doc/pumo.3
status=0
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
pages=$work/man3
mkdir "$pages"

fail() {
	echo "manual.sh: $*" >&2
	status=1
}

# the page's words with the font changes and the zero-width escapes taken
# out, so that \fBKM_UPCASE\fP reads as KM_UPCASE
words=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\&//g' "$page")

. "$(dirname "$0")/kitnames.sh"
functions=$(kit_functions "$header")
[ -n "$functions" ] || fail "no function found in $header"

# ---- the pages of the operations, cut from pumo.3 ----

awk -v out="$pages" -f "$root/doc/pages.awk" "$page" >"$work/made" 2>"$work/why" ||
	fail "doc/pages.awk makes no pages of doc/pumo.3: $(cat "$work/why")"

for name in $functions; do
	# the prototype, as .B or .BI writes it: "type name(" in quotes
	grep -q -E "^\.BI? \"[^\"]*[ *]$name\(" "$page" ||
		fail "$name: no prototype in doc/pumo.3"
	[ -f "$pages/$name.3pumo" ] ||
		fail "$name: no page of its own (its \".\\\" page $name \\- ...\" line in doc/pumo.3)"
done
for each in "$pages"/*.3pumo; do
	[ -f "$each" ] || continue
	name=$(basename "$each" .3pumo)
	echo "$functions" | grep -q -x "$name" || fail "$name.3pumo: kit/pumo.h declares no $name"
done
for old in "$root"/doc/*.3pumo; do
	[ -e "$old" ] || continue
	fail "doc/$(basename "$old"): the pages of the operations are cut from doc/pumo.3 (doc/pages.awk), not kept: remove it"
done

# The pages' text and pumo.3's reference are the same lines: the text of
# each page (its DESCRIPTION, RETURN VALUE and DIAGNOSTICS, less the
# paragraph breaks and the words pages.awk puts where a section has no text
# of its own) is lines of the reference, and each line of the reference
# but its marks, groups and prototypes stands in a page.
sed -n '/^\.SH OPERATIONS/,/^\.SH /p' "$page" | sed -e '/^\.SH /d' -e '/^\.SS /d' -e '/^\.PP$/d' \
	-e '/^\.\\"/d' -e '/^and$/d' -e '/^\.nf$/,/^\.fi$/{/^\.B/d;}' | sort -u >"$work/reference"
for each in "$pages"/*.3pumo; do
	[ -f "$each" ] || continue
	sed -n '/^\.SH DESCRIPTION/,/^\.SH SEE ALSO/p' "$each" | sed -e '/^\.SH /d' -e '/^\.PP$/d' \
		-e '/^See\( also\)\{0,1\}$/d' -e '/^and$/d' -e '/^None\.$/d' -e '/^None of its own\.$/d' \
		-e '/^\.BR\{0,1\} "\(DESCRIPTION\|RETURN VALUE\|DIAGNOSTICS\)" \{0,1\}[.,]\{0,1\}$/d' >"$work/text"
	extra=$(sort -u "$work/text" | comm -23 - "$work/reference")
	[ -z "$extra" ] || fail "$(basename "$each"): text that doc/pumo.3 does not hold: $extra"
	cat "$work/text" >>"$work/all"
done
lost=$(sort -u "$work/all" 2>/dev/null | comm -13 - "$work/reference")
[ -z "$lost" ] || fail "doc/pumo.3: reference text in no page: $lost"

if [ -n "$build" ]; then
	for each in "$pages"/*.3pumo; do
		name=$(basename "$each")
		cmp -s "$each" "$build/man/man3/$name" ||
			fail "$build/man/man3/$name is not the page doc/pumo.3 makes: configure the build again"
	done
	for each in "$build"/man/man3/*.3pumo; do
		[ -f "$each" ] && [ ! -f "$pages/$(basename "$each")" ] &&
			fail "$each is a page doc/pumo.3 does not make"
	done
fi

globals=$(kit_globals "$header")
[ -n "$globals" ] || fail "no session global found in $header"
constants=$(grep -o -h -E '\b(NODE|ACTION|MISC|KM|SMSG|END|DOS|SAY|FILE|DROP)_[A-Z0-9_]+' \
	"$header" "$root/kit/platform/dosopen.h" | sort -u)
for name in $globals $constants pumo_ver; do
	echo "$words" | grep -q -w -- "$name" || fail "$name: not named in doc/pumo.3"
done

# ---- the sections the documents name ----

for doc in "$root"/README.md "$root"/doc/*.md; do
	tr '\n' ' ' <"$doc" | grep -oE '`[a-z0-9-]+\([0-9]\)`(,| \() *[A-Z][A-Z'"'"' ]*[A-Z]' ||
		true
done >"$work/refs"
while IFS= read -r ref; do
	man=$(echo "$ref" | sed -E 's/^`([a-z0-9-]+)\(([0-9])\).*/\1.\2/')
	section=$(echo "$ref" | sed -E 's/^`[^`]*`(,| \() *//')
	sed -e 's/^\.SH "\(.*\)"$/.SH \1/' "$root/doc/$man" 2>/dev/null | grep -q -x -F ".SH $section" ||
		fail "a document names the section $section of $man, which has none"
done <"$work/refs"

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
# macro names and escapes, and of the page as groff formats it (formatted,
# on its standard input).  Prints each run found.
runs_together() {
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

# every page: pumo.3, the pages cut from it, the programs' pages in section 1
for each in "$page" "$pages"/*.3pumo "$root"/doc/*.1; do
	[ -f "$each" ] || continue
	name=$(basename "$each")
	if command -v groff >/dev/null 2>&1; then
		warnings=$(groff -t -man -Tutf8 -ww "$each" 2>&1 >/dev/null)
		[ -z "$warnings" ] || fail "groff warns on $name: $warnings"
		# on long lines without hyphenation, so that a word is whole
		groff -t -man -Tutf8 -P-cbou -rLL=250n -rHY=0 "$each" >"$work/formatted" 2>/dev/null
		runs=$(runs_together "$each" <"$work/formatted")
		[ -z "$runs" ] || fail "words run together in $name:" $runs
		case $name in
		*.3pumo)
			# its own name, prototype and text, no other operation's
			op=${name%.3pumo}
			synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' "$work/formatted")
			others=$(echo "$synopsis" | grep -o -E '[a-z_][a-z0-9_]*\(' | grep -v -x "$op(")
			grep -q -E "^ +$op - " "$work/formatted" || fail "$name: its NAME line does not name $op"
			echo "$synopsis" | grep -q -E "[ *]$op\(" || fail "$name: its SYNOPSIS has no prototype of $op"
			[ -z "$others" ] || fail "$name: its SYNOPSIS declares" $others
			sed -n '/^DESCRIPTION/,/^RETURN VALUE/p' "$work/formatted" | grep -q -w -- "$op" ||
				fail "$name: its DESCRIPTION does not name $op"
			;;
		esac
	fi
	if command -v mandoc >/dev/null 2>&1; then
		warnings=$(mandoc -Tlint -W warning "$each" 2>&1)
		[ -z "$warnings" ] || fail "mandoc warns on $name: $warnings"
	fi
	# what whatis and apropos will say of it: "NAME - what it is"
	case $name in
	*.3pumo | pumo.3)
		if command -v lexgrog >/dev/null 2>&1; then
			op=${name%.*}
			lexgrog "$each" 2>&1 | grep -q -F ": \"$op - " || fail "lexgrog reads no NAME line of $name"
		fi
		;;
	esac
done
command -v groff >/dev/null 2>&1 || echo "manual.sh: no groff: the pages' formatting is not checked"

# getstr's page is its own: its prototype as kit/pumo.h declares it, and
# nothing of pumo(3) but what is getstr's, read as a file and from a manual
# tree laid out as make install lays it out (man3/NAME.3pumo).
prototype=$(sed -n -E 's/^(int +getstr\(.*\);).*/\1/p' "$header" | tr -s ' ')
own_page() {
	out=$("$@" 2>&1)
	case $out in
	*warning* | *"can't open"* | *"No such file"* | *OPERATIONS* | *redrwstr\(char*) return 1 ;;
	*"GETSTR(3pumo)"*"getstr - "*"$prototype"*) return 0 ;;
	*) return 1 ;;
	esac
}

if command -v man >/dev/null 2>&1; then
	export MANPAGER=cat PAGER=cat MANWIDTH=80
	[ -n "$prototype" ] || fail "kit/pumo.h declares no getstr"
	own_page man -l "$pages/getstr.3pumo" ||
		fail "man -l getstr.3pumo does not show getstr's own page"
	cp "$page" "$work/man3/"
	own_page man -M "$work" 3pumo getstr ||
		fail "man 3pumo getstr does not show getstr's own page from an installed tree"
else
	echo "manual.sh: no man: the pages are not shown"
fi

exit $status
