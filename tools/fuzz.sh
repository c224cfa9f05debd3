#!/bin/sh
# Runs every libFuzzer target of build-fuzz/ (each has tests/fuzz/corpus/<target>/) for SECONDS (default 30) on its committed seed corpus,
# as many at a time as there are cores, and prints each target's executions. New inputs the
# fuzzer finds go to build-fuzz/corpus/<target>/, crashes to build-fuzz/crashes/; the committed
# corpus is only read. Ends non-zero when a target fails.
#   ./tools/fuzz.sh [SECONDS] [TARGET...]
set -e
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
# Every target that has a seed corpus, unless named.
targets=${*:-$(ls tests/fuzz/corpus)}
jobs=$(nproc)
out=build-fuzz/runs
mkdir -p "$out" build-fuzz/crashes

run() {
    mkdir -p "build-fuzz/corpus/$1"
    if build-fuzz/tests/fuzz/"$1" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/crashes/"$1"- "build-fuzz/corpus/$1" "tests/fuzz/corpus/$1" \
        >"$out/$1.log" 2>&1; then
        echo ok >"$out/$1.status"
    else
        echo failed >"$out/$1.status"
    fi
}

running=0
for t in $targets; do
    rm -f "$out/$t.status"
    run "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
for t in $targets; do
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
    result=$(cat "$out/$t.status" 2>/dev/null || echo failed)
    printf '%-22s %-7s %12s executions in %ss\n' "$t" "$result" "${execs:-?}" "$seconds"
    if [ "$result" != ok ]; then
        tail -n 40 "$out/$t.log"
        status=1
    fi
done
exit $status
