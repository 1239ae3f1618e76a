#!/usr/bin/env bash
# Runs every fuzz target for a bounded time under ASan+UBSan and fails on the
# first finding. Each target starts from its seed corpus (fuzz/corpus/<target>,
# read only) and from what earlier runs kept in fuzz/corpus-run/<target>
# (git-ignored), where new inputs go. Findings are copied to BUILD/fuzz-findings.
#
# usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [PARALLEL]
# FUZZ_SEED=N fixes libFuzzer's seed, so that a bounded run (CI's) explores the
# same inputs each time.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [PARALLEL]}"
seconds="${2:-60}"
parallel="${3:-$(nproc)}"
bin="$build/bin/fuzz"
findings="$build/fuzz-findings"
seed_arg=""
[ -n "${FUZZ_SEED:-}" ] && seed_arg="-seed=$FUZZ_SEED"
mkdir -p "$findings"

declare -A dict=([fuzz_wave_reader]=wave [fuzz_aiff_reader]=aiff [fuzz_snd_reader]=snd
                 [fuzz_writers]=sound [fuzz_adpcm]=ima [fuzz_ima4]=ima
                 [fuzz_faults]=sound)
targets=(fuzz_writers fuzz_faults fuzz_wave_reader fuzz_aiff_reader fuzz_snd_reader fuzz_adpcm
         fuzz_ima4)

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1"
  local corpus="$here/corpus-run/$t"
  local log="$findings/$t.log"
  mkdir -p "$corpus" "$findings/$t"
  "$bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 ${seed_arg} \
    -dict="$here/dict/${dict[$t]}.dict" -artifact_prefix="$findings/$t/" -print_final_stats=1 \
    "$corpus" "$here/corpus/$t" >"$log" 2>&1
  local rc=$?
  local stats
  stats="$(grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | tr '\n' ' ')"
  local cov
  cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)"
  if [ "$rc" -eq 0 ]; then
    echo "$t: ok ($cov; $stats)"
  else
    echo "$t: FINDING (exit $rc), inputs in $findings/$t/"
    grep -m1 -E -A16 'check failed|runtime error|ERROR: AddressSanitizer|ERROR: LeakSanitizer|ERROR: libFuzzer' "$log" | sed 's/^/    /'
  fi
  return "$rc"
}

for t in "${targets[@]}"; do
  [ -x "$bin/$t" ] || { echo "missing $bin/$t (build the fuzz preset first)"; exit 2; }
done

passed=0
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    if [ "$?" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n
  if [ "$?" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  running=$((running - 1))
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
