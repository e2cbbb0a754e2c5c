#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a while.
#
#   fuzz/run.sh BUILD-DIR [SECONDS [TARGET...]]
#
# Each target starts from its seed corpus (fuzz/corpus/<target>/, never
# written) and the inputs it found before (BUILD-DIR/corpus/<target>/).  An
# input that takes longer than FUZZ_TIMEOUT seconds (default 10) counts as a
# hang.  A crash, hang, leak or sanitizer report stops that target and leaves
# the input in BUILD-DIR/artifacts/<target>/; keep it as a regression under
# fuzz/regressions/<target>/ once the fault is mended.  Fails when any target
# failed; prints the executions of each.
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD-DIR [SECONDS [TARGET...]]}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(initdata dropforms output getstr stripattr userindex printfile msgs stream)
timeout_s=${FUZZ_TIMEOUT:-10}

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
total=0
for t in "${targets[@]}"; do
	bin=$build/fuzz_$t
	[ -x "$bin" ] || { echo "fuzz: no $bin (build it first)"; failed+=("$t"); continue; }
	work=$build/corpus/$t
	art=$build/artifacts/$t
	mkdir -p "$work" "$art"
	log=$build/fuzz-$t.log
	# -max_len: the inputs are small files and key streams; longer ones only
	# slow the search down.  The kit's own waits run on the fake clock.
	"$bin" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb=2048 \
		-max_len=8192 -print_final_stats=1 -artifact_prefix="$art/" \
		"$work" "$here/corpus/$t" >"$log" 2>&1
	rc=$?
	execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
	total=$(( total + ${execs:-0} ))
	if [ $rc -ne 0 ]; then
		failed+=("$t")
		echo "fuzz $t: FAILED after ${execs:-?} executions (exit $rc); see $log"
		grep -E 'ERROR|runtime error|check failed|Test unit written' "$log" | head -5
	else
		echo "fuzz $t: ${execs:-0} executions in ${seconds}s, no fault"
	fi
done
echo "fuzz: $total executions over ${#targets[@]} targets, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
