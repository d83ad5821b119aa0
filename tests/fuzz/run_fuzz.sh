#!/usr/bin/env bash
# Runs one libFuzzer target on a copy of its seed corpus.
#   run_fuzz.sh FUZZER SEEDS WORK SECONDS
# WORK is emptied and gets the growing corpus (corpus/), what a failing run left
# (artifacts/), the fuzzer's output (log.txt) and one summary line (summary.txt):
#   <target>: <executions> runs in <s> s, coverage <edges> edges / <features> features, corpus <n> inputs
# TL_FUZZ_SECONDS in the environment overrides SECONDS. A crash, a sanitizer report
# (leaks included) or a broken invariant of the harness ends the fuzzer with an error.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=${TL_FUZZ_SECONDS:-$4}
name=$(basename "$fuzzer" _fuzz)

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
cp "$seeds"/* "$work/corpus/"
log=$work/log.txt

# Each input gets at most 25 s and the run at most 3 GiB; inputs grow up to the size
# of the largest seed (the deep-nesting ones), libFuzzer's default.
set +e
TMPDIR=$work/tmp "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$log" 2>&1
rc=$?
set -e

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
inputs=$(find "$work/corpus" -type f | wc -l)
echo "$name: ${runs:-0} runs in $seconds s, coverage ${cov:-0} edges / ${ft:-0} features, corpus $inputs inputs" \
  | tee "$work/summary.txt"

if [ "$rc" -ne 0 ]; then
  echo "fuzz target $name failed (exit $rc); its output:"
  grep -v -E '^#[0-9]+\s+(NEW|REDUCE|pulse|INITED)' "$log" | tail -80
  for a in "$work"/artifacts/*; do
    [ -f "$a" ] || continue
    echo "failing input $a ($(stat -c %s "$a") bytes), first bytes:"
    head -c 256 "$a" | od -A d -c | head -20
  done
  exit 1
fi
