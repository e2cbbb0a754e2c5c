#!/usr/bin/env bash
# screenshots.sh [BUILD] - regenerates the README's pictures from the door's
# real output: doc/menu.png, the reason menu as the system operator sees it
# on node 1, and doc/notice.png, the notice as the uploader will see it.
#
# The door runs on pumo-host, on a fresh demo tree, on a pseudo-terminal
# (tools/ptyshot.py) with the keys a system operator would type.  The
# pseudo-terminal's locale is not UTF-8, so the bytes pass unchanged: code
# page 437, as a caller's terminal gets them.  The notice is the text
# pumo-host's report shows for Modem Mouse, rendered by the kit as his node
# shows it.  ansilove, a code page 437 ANSI renderer, draws both; the raw
# captures stay in BUILD/shots/ beside the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
door=$build/quillet
host=$build/pumo-host
for f in "$door" "$host"; do
	if [ ! -x "$f" ]; then
		echo "screenshots: $f is missing; run make build first" >&2
		exit 1
	fi
done
if ! command -v python3 >/dev/null; then
	echo "screenshots: python3 is needed to drive the pseudo-terminal" >&2
	exit 1
fi
if ! command -v ansilove >/dev/null; then
	echo "screenshots: installing ansilove" >&2
	sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
	$sudo apt-get install -y -qq ansilove >/dev/null ||
		{ $sudo apt-get update -qq && $sudo apt-get install -y -qq ansilove >/dev/null; }
fi

# Node 1: the system operator names the file and the uploader, waits for the
# menu to be drawn whole, and picks reason 2.  The door ends with code 1
# after the notice step.  The menu capture holds the whole session up to the
# menu: the renderer clears its page at the menu's clear-screen, as a
# terminal does, and the colours in force carry over as they did on line.
# The notice is what the report shows under Modem Mouse's heading, up to the
# line after it.
shots=$build/shots
mkdir -p "$shots"
python3 tools/ptyshot.py --expect-exit 1 --env "QUILLET_LOG=$shots/quillet.log" \
	'wait:FileName you are removing: ;send:BIGDEMO.ZIP\r;wait:User Who Uploaded this File: ;send:Modem Mouse\r;wait:Command:;quiet:700;save:'"$shots"'/menu.ans;send:2;clip:Short messages for Modem Mouse (user 7), marked on node 2:\r\n|\r\nThe host tree|'"$shots"'/notice.ans;end:'"$shots"'/node1.ans' \
	-- "$host" --tree "$shots/tree" --fresh --rows 24 --program "Quillet Removal Notice" \
	-- "$door" examples/reasons.txt /D
if ! grep -q 'have been removed' "$shots/notice.ans"; then
	echo "screenshots: the report showed no notice; see $shots/node1.ans" >&2
	exit 1
fi

# 81 columns: the renderer wraps at once after the last column, where a
# terminal waits for the next character, so a full 80-column row followed
# by CR LF would leave an empty row after it.
ansilove -q -t ans -c 81 -o doc/menu.png "$shots/menu.ans"
ansilove -q -t ans -c 81 -o doc/notice.png "$shots/notice.ans"
echo "wrote doc/menu.png and doc/notice.png (captures in $shots/)"
