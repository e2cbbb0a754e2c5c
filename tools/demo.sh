#!/usr/bin/env bash
# demo.sh [BUILD] - what `make demo` runs after building: lays out a fresh
# demo BBS under BUILD/demo, runs the door on node 1 in this terminal as the
# system operator, then tells where the notice went and shows it on node 2
# as the uploader sees it there.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
door=$build/quillet
pending=$build/quillet-pending
mkdemo=$build/tools/mkdemo
playnode=$build/tools/playnode
cp437=$build/tools/cp437
for f in "$door" "$pending" "$mkdemo" "$playnode" "$cp437"; do
	if [ ! -x "$f" ]; then
		echo "demo: $f is missing; build first (make demo builds and runs)" >&2
		exit 1
	fi
done

# The door writes code page 437, as a caller's terminal expects; a UTF-8
# terminal is shown its bars through a translating filter.  DEMO_RAW=1
# sends the bytes as they are, for a terminal set to code page 437.
screen() {
	if [ -n "${DEMO_RAW:-}" ]; then cat; else "$cp437"; fi
}

demo=$build/demo
"$mkdemo" "$demo"
cp examples/reasons.txt "$demo/reasons.txt"
# the host names the node directory absolutely; the door finds XTRN.DAT there
node1=$(cd "$demo/node1" && pwd)/

cat <<EOF

You are Harbor Master, the system operator of Lamplight Harbor BBS, on
node 1.  Modem Mouse (user 7) is on line on node 2, at the main menu.

The door asks for the name of the file you took off the file areas (try
BIGDEMO.ZIP) and for the user who uploaded it: type Modem Mouse.  Then pick
a reason, 1 to 5, or O to write your own; Q (or any other key) leaves
without a notice.  Ctrl-U at a prompt lists who is on line.

EOF
if [ -t 0 ]; then
	read -r -p "Press Enter to start the door. " _ || true
else
	echo "demo: standard input is not a terminal; the door will see a hang-up" >&2
fi

status=0
VELMNODE=$node1 "$door" "$demo/reasons.txt" /D | screen || status=$?
# the door leaves the colour of its last text in force
if [ -t 1 ]; then printf '\033[0m'; fi

echo
echo
case $status in
0) echo "The door ended with exit code 0: no reason was picked, so it wrote nothing." ;;
1) echo "The door ended with exit code 1: it ran the notice step, or stopped at an empty entry." ;;
*) echo "The door ended with exit code $status." ;;
esac
echo "What waits in the demo BBS now (quillet-pending -n $demo/node1/):"
"$pending" -n "$demo/node1/"
if [ -s "$demo/data/quillet.log" ]; then
	echo "The door logged the run in $demo/data/quillet.log."
fi
delivered=
if [ -n "$(find "$demo/data/msgs" -type f -size +0c)" ]; then delivered=1; fi

echo
echo "Node 2 now polls its record, as the host's program there does; Modem Mouse"
echo "sees this at the main menu:"
echo "------------------------------------------------------------------------------"
"$playnode" "$demo/node2/" | screen
if [ -t 1 ]; then printf '\033[0m'; fi
echo "------------------------------------------------------------------------------"
if [ -n "$delivered" ]; then
	echo "The kit showed the notice and emptied the message file, as on node 2 itself."
fi
echo "Run make demo again for a fresh tree."
