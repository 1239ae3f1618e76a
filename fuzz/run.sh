#!/usr/bin/env bash
# Runs every fuzz target built under BUILD_DIR/bin/fuzz for a bounded time under
# ASan+UBSan and fails on any finding. The time is one budget for the whole run,
# shared by the targets: each gets BUDGET x PARALLEL / TARGETS seconds (at most
# 120), so adding a target shortens the others instead of lengthening CI. Each target starts from its seed corpus (fuzz/corpus/<target>,
# read only) and from what earlier runs kept in fuzz/corpus-run/<target>
# (git-ignored), where new inputs go. Findings are copied to BUILD/fuzz-findings.
#
# A target's dictionary is fuzz/dict/<target>.dict when present, else the one its
# name maps to below, else sound.dict.
#
# usage: fuzz/run.sh BUILD_DIR [BUDGET_SECONDS] [PARALLEL]
# FUZZ_SEED=N fixes libFuzzer's seed, so that a bounded run (CI's) explores the
# same inputs each time.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [BUDGET_SECONDS] [PARALLEL]}"
budget="${2:-600}"
parallel="${3:-$(nproc)}"
bin="$build/bin/fuzz"
findings="$build/fuzz-findings"
seed_arg=""
[ -n "${FUZZ_SEED:-}" ] && seed_arg="-seed=$FUZZ_SEED"
mkdir -p "$findings"

declare -A dict=([fuzz_wave_reader]=wave [fuzz_aiff_reader]=aiff [fuzz_snd_reader]=snd
                 [fuzz_au_reader]=au [fuzz_caf_reader]=caf
                 [fuzz_rifx_reader]=wave [fuzz_rf64_reader]=wave
                 [fuzz_hcom_reader]=hcom [fuzz_hcom]=hcom
                 [fuzz_adpcm]=ima [fuzz_ima4]=ima [fuzz_binhex_plain]=fuzz_resource_fork)
targets=()
for f in "$bin"/fuzz_*; do
  [ -x "$f" ] && targets+=("$(basename "$f")")
done
[ "${#targets[@]}" -gt 0 ] || { echo "no fuzz targets in $bin (build the fuzz preset first)"; exit 2; }
seconds=$(( budget * parallel / ${#targets[@]} ))
[ "$seconds" -gt 120 ] && seconds=120
[ "$seconds" -lt 10 ] && seconds=10
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${parallel} at a time"

dict_of() {
  local t="$1"
  if [ -f "$here/dict/$t.dict" ]; then echo "$here/dict/$t.dict"
  else echo "$here/dict/${dict[$t]:-sound}.dict"; fi
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1"
  local corpus="$here/corpus-run/$t"
  local log="$findings/$t.log"
  mkdir -p "$corpus" "$findings/$t"
  "$bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 ${seed_arg} \
    -dict="$(dict_of "$t")" -artifact_prefix="$findings/$t/" -print_final_stats=1 \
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
