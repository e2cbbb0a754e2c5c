#!/usr/bin/env bash
# screenshots.sh [BUILD] - regenerates the README's pictures from the door's
# real output: doc/menu.png, the reason menu as the system operator sees it
# on node 1, and doc/notice.png, the notice as the uploader sees it on node 2.
#
# The door runs on a fresh demo tree on a pseudo-terminal (tools/ptyshot.py)
# with the keys a system operator would type; the bytes it writes are kept
# as they came and rendered by ansilove, a code page 437 ANSI renderer.  The
# raw captures stay in BUILD/shots/ beside the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
door=$build/quillet
mkdemo=$build/tools/mkdemo
playnode=$build/tools/playnode
for f in "$door" "$mkdemo" "$playnode"; do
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

shots=$build/shots
"$mkdemo" "$shots" >/dev/null
cp examples/reasons.txt "$shots/reasons.txt"
node1=$(cd "$shots/node1" && pwd)/
node2=$(cd "$shots/node2" && pwd)/

# Node 1: the system operator names the file and the uploader, waits for the
# menu to be drawn whole, and picks reason 2.  The door ends with code 1
# after the notice step.  The menu capture holds the whole session up to the
# menu: the renderer clears its page at the menu's clear-screen, as a
# terminal does, and the colours in force carry over as they did on line.
python3 tools/ptyshot.py --env "VELMNODE=$node1" --expect-exit 1 \
	'wait:FileName you are removing: ;send:BIGDEMO.ZIP\r;wait:User Who Uploaded this File: ;send:Modem Mouse\r;wait:Command:;quiet:700;save:'"$shots"'/menu.ans;send:2;end:'"$shots"'/node1.ans' \
	-- "$door" "$shots/reasons.txt" /D

# Node 2: the uploader's node polls its record and shows the notice.
python3 tools/ptyshot.py --expect-exit 0 "end:$shots/notice.ans" -- "$playnode" "$node2"
if ! grep -q 'have been removed' "$shots/notice.ans"; then
	echo "screenshots: node 2 showed no notice; see $shots/notice.ans" >&2
	exit 1
fi

# 81 columns: the renderer wraps at once after the last column, where a
# terminal waits for the next character, so a full 80-column row followed
# by CR LF would leave an empty row after it.
ansilove -q -t ans -c 81 -o doc/menu.png "$shots/menu.ans"
ansilove -q -t ans -c 81 -o doc/notice.png "$shots/notice.ans"
echo "wrote doc/menu.png and doc/notice.png (captures in $shots/)"
