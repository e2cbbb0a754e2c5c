#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR] - builds the door and the benchmarks in release
# form (in build-bench/ unless told otherwise), runs every benchmark, and
# writes the table to bench/RESULTS.md.  `make bench` runs it.
#
# Every figure is measured beside its reference in the same run and quoted
# as a ratio to it; the absolute numbers stand beside the ratios only to
# show what was compared.  Benchmarks are programs, not tests: ctest never
# runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

# what a fresh Debian machine may lack, as .ci/run installs it
need=()
command -v g++    >/dev/null || need+=(g++)
command -v cmake  >/dev/null || need+=(cmake)
command -v make   >/dev/null || need+=(make)
command -v strace >/dev/null || need+=(strace)
command -v free   >/dev/null || need+=(procps)     # the machine's memory, for the header
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
	SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
	$SUDO apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_WERROR=ON \
	-DQUILLET_TESTS=OFF -DQUILLET_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target quillet noop sleeper doorbench hostbench \
	bench_output bench_printfile bench_userindex bench_smsg bench_records bench_live

rows=$(mktemp)
notes=$(mktemp)
trap 'rm -f "$rows" "$notes"' EXIT
b="$build/bench"
refs=(--door "$build/quillet" --noop "$b/noop" --sleeper "$b/sleeper")
# in the order of the table
"$b/doorbench" "${refs[@]}" --rows "$rows" --only idle
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only many
"$b/doorbench" "${refs[@]}" --rows "$rows" --only typing,writes
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only keys
"$b/bench_output" --rows="$rows"
"$b/bench_printfile" --to=null --rows="$rows"
"$b/bench_printfile" --to=pipe --rows="$rows"
"$b/bench_userindex" --rows="$rows"
# each delivery creates a file on the disk: a shorter minimum time per
# repetition keeps the run to a few seconds a case
"$b/bench_smsg" --rows="$rows" --benchmark_min_time=0.2
"$b/bench_records" --rows "$rows"
"$b/bench_live" --sleeper "$b/sleeper" --rows "$rows"
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only whos
"$b/doorbench" "${refs[@]}" --rows "$rows" --only startup
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only calls
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only deliver --calls bench/CALLS.md
"$b/doorbench" "${refs[@]}" --rows "$rows" --only memory
"$b/hostbench" "${refs[@]}" --rows "$rows" --notes "$notes" --only eof,eofexit,stalled,crowd

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
mem=$(free -h 2>/dev/null | awk '/^Mem:/ { print $2 }')
kernel=$(uname -srm)
compiler=$(g++ --version | head -1)
missed=$(grep -c 'missed\*\*' "$rows" || true)

{
	echo "# Benchmark results"
	echo
	echo "Measured on $(date -u '+%Y-%m-%d at %H:%M UTC') by \`make bench\` (bench/run.sh), release build."
	echo
	echo "Machine: ${cpu:-unknown processor}, $(nproc) processors online, ${mem:-?} memory;"
	echo "$kernel; $compiler."
	echo
	echo "Each figure is measured beside its reference in the same run. The ratio is"
	echo "the door's figure over the reference's; the absolute numbers beside it only"
	echo "show what was compared and will differ from machine to machine."
	echo
	echo "| Figure | QUILLET | Reference, same run | Ratio | Target | |"
	echo "|---|---|---|---|---|---|"
	cat "$rows"
	echo
	if [ "$missed" -eq 0 ]; then
		echo "Every target was met in this run."
	else
		echo "$missed figure(s) missed the target in this run."
	fi
	cat <<'EOF'

## How each figure is measured

- **Idle**: the built door on a pseudo-terminal waits 5 seconds at the file
  name prompt (the line editor) and then 5 seconds at the reason menu, with
  the default limits (the inactivity warning is minutes away, and a system
  operator has no time limit). Its processor time over each window is the
  scheduler's count of nanoseconds on a processor (`/proc/PID/schedstat`;
  user plus system time where that is missing), as a share of one core;
  its wake-ups are the voluntary context switches a second (each one a
  sleep that ended). Over the same windows, on pseudo-terminals of their
  own: a `cat` blocked in `read`, and `sleeper`, a loop in `poll(2)` on its
  input with one 180-second timeout, built and linked as the door is: the
  least a program that keeps one distant deadline can cost.
- **64 doors idle**: a host of 250 nodes in use; 64 doors, each on a node
  (its own node directory and drop file) and a pseudo-terminal of its own,
  all at the file name prompt, measured together over 5 seconds as above,
  beside 64 `sleeper` loops started in the same run.
- **Typing**: at the uploader prompt, 200 keys are sent one at a time (a
  letter, then a backspace that takes it out again, so the field never
  fills); the latency is from the write of the key to the first byte of its
  echo on the master side. The same keys go to a `cat` on a raw
  pseudo-terminal, key for key and in alternating order, in the same run.
- **Output, write calls**: a whole run (banner and file name prompt, the file
  name and uploader typed one key at a time, the menu, Q) under
  `strace -y -e trace=write`; the calls to the caller's terminal (through
  whatever descriptor of it the door writes) are counted
  against the bytes they carry and against one write for the first screen,
  one for every key before the Q (each key's echo, or the next screen for
  an Enter) and one as the door ends: the ANSI reset that gives the
  operator's shell its normal colours back.
- **Output, `bputs`**: Google Benchmark, in process: `bputs` of a 32 KB text
  with Ctrl-A colour codes for an ANSI colour caller, the gathered bytes
  handed once per text to a sink that discards them, against `memcpy` of the
  same 32 KB. The cases run in 7 repetitions interleaved at random; the
  medians are compared.
- **Output, `bputs` beside a one-pass renderer**: the same text and sink,
  beside two loops written for this text alone, each over the text once,
  keeping the cursor column and turning each colour code into the shortest
  SGR change: one takes a byte at a time, the other copies each run of
  plain bytes at once and counts its columns at once. Their bytes are
  checked against those of `bputs`; the faster of the two is the limit.
- **Output, `printfile`**: Google Benchmark, in process, on the real
  platform: `printfile` of a 1 MiB text (lines of words 60 to 79 bytes long
  with CR LF ends, a heading in colour every 24 lines) for an ANSI colour
  caller with paging off, its standard output `/dev/null` or a pipe that a
  child empties in 64 KiB reads, and standard input `/dev/null` (no
  terminal). Each is followed by the flush a wait would make. Beside it,
  a loop that reads the same file whole with `read(2)` and writes it with
  `write(2)` in 64 KiB blocks, as the kit writes its buffer, and that loop
  with a vector scan that finds every byte below 0x20 in between (the
  bytes that act are among them). The file stays in the page cache. The
  ratio is to the plain loop.
- **Look-up**: Google Benchmark, in process: `usernumber` for user 65,535
  of a 65,535-user name index in a lower-case host tree (so its path mapping
  and sharing lock are paid as in the door), against a plain loop that reads
  the same file in 64 KB blocks with `read(2)` and compares each name field
  with the name, folded to capitals once, and against the same reads with
  one byte compared a record (as a `memchr` over the records would): less
  than any search that gives the answer can do. The same for the last
  record of a 1,000,000-record index, where the search ends after record
  65,535, the highest user number. The file is in the page cache for all.
  Medians of 7 interleaved repetitions.
- **Message**: Google Benchmark, in process: `putsmsg` of a 180-byte notice
  to user 7, who has no message file yet (it is removed between deliveries,
  outside the timing), in lower-case host trees whose message directory
  holds 0, 1,000 or 65,000 other users' files. Each delivery is a
  session's first (what the kit has learnt of the host's paths is
  forgotten before it), and the user is on line on no node, so the node
  records are read and none is written. Beside it, for each directory,
  `open(2)` of the real path with `O_CREAT` and `O_APPEND`, `write(2)`,
  `fdatasync(2)` and `close(2)`, the file removed between runs the same
  way: `putsmsg` forces the text to the disk before it marks a node, as a
  delivery must before it is told. Directory scans are the kit's searches
  of a directory for a name in another case. Medians of 7 interleaved
  repetitions; the target compares the 1,000 and 65,000 rows with the
  empty directory's. The disk force's own row is the delivery of the empty
  directory beside the same delivery with the force left out (the test
  platform's skip): the difference is what the force costs a delivery.
- **Node record changed by 16 processes**: `bench_records`, the kit on the
  real platform. 16 processes, each with the node file open on its own,
  start together and change node 2's record 2,000 times each: a locked
  read (`getnodedat` with its lock) and the write (`putnodedat`), each
  process flipping a bit of its own, so a lost update is seen. Beside it
  in the same run, the same 16 processes each take the record's lock with
  `F_OFD_SETLKW`, read and write its 15 bytes with `pread` and `pwrite`
  and let go: the least such a change takes. The time a change is the wall
  time from the start to the last end over the 32,000 changes, the median
  of 5 runs of each, interleaved; beside it the slowest locked read of all
  the runs. The system calls a change are those of a crowd making changes
  less those of a crowd that makes none (the processes' start, their
  opens, their ends), over its changes: under `strace -f -c`, 200 changes
  a process, and counted by `perf stat` (the kernel's `raw_syscalls:sys_enter`
  event), 2,000 a process. strace stops every process at every call, so
  they run many times slower than they do, and the waits for the record
  grow with it; perf leaves them at full speed. The sleeps (`nanosleep`
  and `clock_nanosleep`) and the yields (`sched_yield`) are counted in
  all, since a waiter that sleeps or yields between its tries polls.
- **Live node messages**: `bench_live`, a door of the kit's own with
  `nodesync_live(1)`, waiting for a key at a prompt on a pseudo-terminal
  of a two-node host: its wake-ups a second over 5 s beside the poll loop's
  over the same window, once with nothing happening and once while
  another process writes node 2's record ten times a second; then, 20
  times, a node message written for its node (the file, then the mark in
  its record) to the message's first byte on its screen, beside a key
  typed to its echo by `cat` on a raw pseudo-terminal; medians.
- **Who is on line**: a host of 250 nodes in use, a user on each, and a
  system operator on a screen of 0 rows, so the list never pauses. The
  door runs under `strace -y` to its menu; there a Ctrl-U is sent, and
  every system call after the `read` that takes it, up to the next `ppoll`
  that waits for a key (a wait for the caller to take more output would
  count), is counted and divided by the 250 nodes. The reference is the
  least the list needs: one `pread` of the node file and one of each name.
- **Start-up**: 40 runs taken in turn of the door from `forkpty` to its
  first prompt on the pseudo-terminal, and of a program that only exits
  (built with the same compiler and flags) from `forkpty` to its exit.
  Medians.
- **Start-up system calls**: the door on a pseudo-terminal under
  `strace -y`, from its `execve` to its first `write` to the terminal,
  which carries the banner and the first prompt (both counted), beside the
  program that only exits, from its `execve` to its `exit_group`, traced the
  same way. Before the platform's second edition the door made about 108;
  the target is half of that.
- **System calls a key**: the door under `strace -y` at the file name
  prompt on a pseudo-terminal; 40 keys are sent, a letter and a backspace by
  turns, each after the echo of the one before has been read. Every call
  from the read of the first key to the read of the last is counted and
  divided by the 39 keys it covers.
- **System calls of a whole run**: the door with `/D` under `strace -y` on
  a small host like the demo's, from its `execve` to its `exit_group`, while
  the operator names a file, gives the uploader (on line on node 2) and
  picks reason 1. Every call is listed in [CALLS.md](CALLS.md) with what it
  is for and whether the run needs it; the least is the count of those it
  needs, and the target is at most 1.5 times that.
- **Peak memory**: a whole run that looks up user 65,535 and delivers the
  notice, stopped at its exit with ptrace to read its `VmHWM`, so the mark
  covers the whole run and nothing of the forked copy of the driver before
  the exec. The program that only exits is measured the same way.
- **End of input**: the door with `/D`, its standard input a pipe and its
  standard output a pipe read to its end. In the first run the pipe holds
  `Q` and is closed before the door starts, so the key and the end of input
  come at once; in the second the same `Q` is followed by 0.5 s with the
  pipe open before it is closed. The bytes on standard output of the two
  runs are compared: the same bytes mean nothing written before the end of
  input was dropped.
- **End of input to exit**: the door with `/D`, its standard input a pipe
  and its standard output a pipe read to its end. In the first case the
  pipe holds `Q` and is closed before the door starts, timed from the exec
  to the exit; in the second it is closed once the file name prompt has
  been read, timed from the close to the exit. Beside them a program that
  only exits, from its exec to its exit; 20 runs of each, taken in turn,
  medians.
- **A caller who stops reading**: on the 250-node host, the door at the
  uploader prompt on a pseudo-terminal whose master side is then never
  read; 40 Ctrl-U keys are written to it at once, and the door writes lists
  until the terminal takes no more (its count of bytes written,
  `/proc/PID/io`, still for 300 ms). Then SIGHUP, and the time to the
  door's exit, found with `waitpid` and without reading a byte. Beside it,
  the same door idle at the same prompt and hung up the same way. Five runs
  of each, in turn; the median is shown, the target holds for every run,
  and a door not ended after 15 s is killed and counted as missed.
- **Doors delivering at once**: a host tree with the uploader on line on
  nodes 2 and 3 (hostkit's crowd). The doors, each on a pty of its own
  and each with a file spec that names it, are all taken to the reason
  menu, then sent reason 1 one after another as fast as the driver can
  (well within a millisecond a door), so they reach the message file
  together. Meanwhile a host-like poller on node 2 takes the message file
  alone whenever node 2 is marked, clears the mark, reads and empties the
  file (every 0.2 ms), and two processes keep changing node 4's record
  under its lock. Counted: the doors whose append failed (lost), and the
  notices found exactly once, whole, among what the poller showed and
  what is left; the time is from the first reason sent to the last exit.
  The reference is one door alone on the same host.

### The system calls counted in this run, by name

EOF
	cat "$notes"
	cat <<'EOF'

## What was changed to reach the targets

The figures before the change are from the same machine and the same
benchmark programs built against the kit as it was, on the day of the change.

The platform layer's second edition (measured with the door of the first
beside the door of the second, the same driver, in one sitting):

- **Idle**: the door woke at each of the PC timer's 18.2 ticks a second to
  check its limits; 64 idle doors took 3.8% of a core with 1,164 wake-ups a
  second. A key wait now sleeps in one `ppoll` to the next second at which
  a limit can trip (a wall-clock timer, so a clock that is set wakes it),
  a timed wait to the tick that ends it: 0 wake-ups a second, 0.000%.
- **`putsmsg`** scanned the message directory to find one file in another
  case: 34 ms with 65,000 other files. Each name is now tried as written, in
  lower case and in capitals, a directory is searched only for a name in
  mixed case and once a session, and what is found is remembered: about
  1.15 times an empty directory.
- **Who is on line** made 21 system calls a node (each record read with its
  own locks, the user index opened again for every name). The records are
  now read at once under one lock and the names in one open of the index:
  about 1 a node, one read of each name.
- **Start-up**: about 108 system calls to the first prompt. Now fewer than
  60: a static door (no loader, no libraries), paths tried as they stand
  before any search, signals kept in a `signalfd` rather than a handler
  each, one `ioctl` a terminal setting.
- **End of input**: the door dropped everything written since its last
  wait once its input ended, so `printf Q | quillet ...` showed nothing;
  now only the key side of the line is lost and every byte goes out.
- **Doors delivering at once**: every door's ticks fell on the same instants
  of the one monotonic clock, so contenders for a held file all retried
  together, one winning each tick: 96 doors took 2.20 s, 2.36 times one door
  alone. Each process's ticks now start at a phase of its own: 0.96 s, 1.07
  times one door alone, none lost.

- **`usernumber`** compared each record through a copy: every one of the
  65,535 records was copied out, cut with `truncsp` and compared with both
  sides folded byte by byte, 4.8 times the plain loop (2.12 ms against
  0.44 ms). It now compares each name field in place against the name folded
  once, by the same rule (up to the field's first NUL or TAB, trailing bytes
  up to 0x20 left out, ASCII letters without regard to case), and most
  records differ in their first byte. A name that no record can hold (longer
  than 25 characters, with a TAB, ending in a space or control byte) is not
  compared at all. Now about 1.2 times the loop.
- **`bputs`** and **`rputs`** sent every byte through `outchar` and the
  platform's one-byte output, and **`attr`** formatted each colour sequence
  with `bprintf`: 770 times `memcpy` (0.50 ms for the 32 KB text). A run of
  bytes that only go out and onto the current line's copy (no Ctrl-A, NUL,
  line feed, form feed or backspace, the screen not full) is now taken at
  once, cut to what the output buffer takes before it must be flushed, so
  nothing can wait, write or pause inside it; `plat_out` keeps its count and
  column in locals; `attr` puts its sequences together. Now about 330 times
  `memcpy`, 2.3 times faster. What is left is work every byte needs (the
  search for codes, CR LF, the cursor column, the line copy) and the
  colour changes of a text that changes colour every few words; there is no
  target for this ratio.
The platform's third edition (the door and the kit of the commit before it
beside those of after, the same drivers, in one sitting):

- **End of input**: after the read that found the input's end, the door
  slept to its next tick before it noticed: 31 ms from the end to the exit.
  A key wait now returns at once when the line is lost: within a
  millisecond of a program that only exits.
- **A key at the line editor** made 6 system calls: `ppoll`, a read of the
  signal descriptor that found nothing, the key's read, another empty read,
  the echo's write and one more empty read. The sleep now tells which of
  its descriptors woke it, and the input is read again only after a read
  that filled its buffer: `ppoll`, `read`, `write`. The wall-clock timer of
  the key wait is no longer set anew each second of typing while it is set
  for an earlier second; it wakes the door once, early, instead.
- **Start-up** made 54 calls (39 beyond the program that only exits): 9
  signal-handler installs, each DOS name tried in capitals first on a
  lower-case tree, the terminal's settings made on fd 0 and again on fd 1
  of the same pty. SIGPIPE and SIGXFSZ are now blocked with the session's
  signals instead of each given a handler (only the faults that must give
  the terminal back have one), what the kit learns of the tree's case
  orders its tries of each name and directory, and one terminal is set
  once: 29 calls beyond the program that only exits.
- **A whole delivering run** made 271 calls. With the points above and the
  message directory looked for in the tree's case first, 103, of which 99
  are needed (the others are the C library's reading its zone file twice).
- **`printfile`** of 1 MiB into `/dev/null` was 32 times the read-write
  loop, every byte through the line's copy and an `outchar` test. Lines of
  plain bytes and CR LF pairs are now taken as a stretch: the bytes below
  0x20 found 64 at once as a mask, each line copied at once, each CR LF put
  as the CR CR LF that `outchar` puts, and only the line left open copied
  to the line's copy. What is left is a copy of each line and a test of
  each control byte, against a loop that neither looks at nor copies a
  byte: about 4.4 times it, beside 2.2 times the loop with a scan. Into a
  pipe, where the kernel copies every byte, it is about the loop's time.
- **`bputs`** of coloured text was 3.9 times a one-pass renderer. Plain
  bytes, line ends and colour codes are now put straight into the output
  buffer and the line's copy, 16 bytes looked at a time, and what each
  colour code sends from each attribute is kept for its next use: about
  1.1 to 1.4 times the faster one-pass renderer.
- **`usernumber`** was 5.7 times a read of the index with one byte compared
  a record: it now compares each record's first sixteen bytes with the name
  at once, folded, and reads the index's end only once: about 1.3 times.
- Nothing else needed changing: the door already gathers its output and
  flushes it once before every wait, sleeps in `ppoll` while it waits, and
  wakes at once on a key. No byte the door sends changed: the kit's tests
  pass, and when the change was made the old and the new code were run side
  by side on random texts and indexes and gave the same bytes, write
  boundaries, line copy, column and user numbers.

The node record's wait (the kit of the commit before it beside the kit
after it, the same `bench_records`, in one sitting):

- **A record changed by 16 processes at once**: a locked read that found
  the record held gave the processor away ten times and then napped a
  millisecond at a time between its tries: at full speed 7.6 system calls
  a change, with 2,250 sleeps and 56,000 yields over the 32,000 changes;
  under strace 18 to 20, with 6,300 sleeps and 17,000 yields, and in some
  runs a read given up after its hundred tries. Its 4.6 µs a change, half
  the reference's, came from its unfairness: the process that let go took
  the record straight back while the others slept, and the slowest locked
  read took 35 ms. Each try now waits for the lock in the kernel, up to its
  millisecond, and has it the moment it is let go: no sleep and no yield,
  the slowest read 3 to 8 ms as the reference's, 12 µs a change (1.2 times
  the reference, which hands the lock over as the kernel does) and 10
  calls at full speed, the 6 beyond the reference those of cutting the wait
  short (the timer, the signal mask, the timer's handler). Under strace,
  which slows every call many times over, waits run out their millisecond
  and are made again: 67 to 89 calls a change there.
EOF
} > bench/RESULTS.md

echo
echo "bench/RESULTS.md written."
sed -n '/^| Figure/,/^$/p' bench/RESULTS.md
