#!/usr/bin/env bash
# Engine benchmarks, printed as wall time, peak resident memory and ratios:
#  1. the engine (one offline_whisper_transcribe call, as the shell makes it) against whisper.cpp's
#     own whisper-cli: the same synthetic base.en q5_1 model, the same 60 s WAV (16 kHz mono, then
#     48 kHz stereo so that resampling is included), the same thread count, greedy with one
#     candidate, no flash attention, CPU only;
#  2. decoding + resampling one hour of 48 kHz stereo 16-bit WAV, against sox doing the same
#     conversion to 16 kHz mono float;
#  3. the peak memory of a 300 s transcription (whisper-cli on the same file for reference).
# Then (1) again for the 16 kHz input beside two competing loads (bench_busy's arguments; "none"
# skips one): BENCH_ENGINE_LOAD (default "2 8 8": 2 threads, each 8 ms computing then 8 ms asleep),
# the way a busy page competes with the engine during a take, and BENCH_ENGINE_HEAVY_LOAD (default
# a thread, never asleep, for every processor the engine's threads leave), other programs holding
# every processor but the engine's.
# BUILD_DIR (default build) is the CMake build folder; REPEATS (default 7) runs per timing: the
# engine and the CLI take turns, and (1) compares their medians, the other timings show the best.
# BENCH_ENGINE_LONG_REPEATS (default 1) runs of each for (3), whose wall times are compared too.
# Models and WAVs are generated once into $BUILD_DIR/bench-engine. With BENCH_RESULTS set, (1),
# both loads and (3) record their ratios there for the summary table.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-build}
[[ $build = /* ]] || build="$root/$build"
repeats=${REPEATS:-7}

[ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_busy bench_measure bench_make_wav engine_bench_decode engine_bench_transcribe \
  synth-whisper-model whisper-cli whisper-quantize >/dev/null

bin="$build/bench/engine"
cli="$build/bin/whisper-cli"
data="$build/bench-engine"
model="$data/resources/models/ggml-base.en-q5_1.bin"
mkdir -p "$data/resources/models" "$data/runs"

# The model has base.en's shape and weights in size, with two changes for the benchmark:
# - its decoder ignores the audio (zero cross-attention output; the encoder and the
#   cross-attention still run in full): whisper-cli's resampler (miniaudio, low-pass filtered) and
#   the engine's plain linear one give slightly different 16 kHz samples, and on random weights a
#   different input would take a different decoding path, so both programs do the same work;
# - a 64-token text context instead of 448: a random decoder never ends a window by itself and
#   falls back through every temperature, so its runs are capped near the length real speech gives
#   (about 250 decoder steps and 3 encoder runs per minute), and the encoder dominates as it does
#   for real speech.
recipe="synth-whisper-model --shape base.en --type f16 --seed 1 --text-ctx 64 --decoder-ignores-audio; whisper-quantize q5_1"
if [ ! -f "$model" ] || [ "$(cat "$data/model.recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "bench/engine: writing the synthetic base.en model and quantising it to q5_1 (whisper-quantize)" >&2
  "$build/tools/synth-whisper-model" --shape base.en --type f16 --seed 1 --text-ctx 64 --decoder-ignores-audio \
    "$data/base.en-f16.bin"
  "$build/bin/whisper-quantize" "$data/base.en-f16.bin" "$model.tmp" q5_1 >"$data/quantize.log" 2>&1
  mv "$model.tmp" "$model"
  rm -f "$data/base.en-f16.bin"
  printf '%s' "$recipe" >"$data/model.recipe"
fi
wav() {  # name rate channels seconds
  [ -f "$data/$1" ] || "$bin/bench_make_wav" "$2" "$3" "$4" "$data/$1"
}
wav s60-16k-mono.wav 16000 1 60
wav s60-48k-stereo.wav 48000 2 60
wav s300-16k-mono.wav 16000 1 300
wav h1-48k-stereo.wav 48000 2 3600

# The engine's thread rule for the processors this process may use; the CLI gets the same.
p=$(nproc)
if [ "$p" -lt 2 ]; then threads=1; elif [ $((p - 1)) -gt 8 ]; then threads=8; else threads=$((p - 1)); fi

# measure NAME COMMAND...: one run; appends "wall peak_kib" to runs/NAME, stdout to runs/NAME.out.
measure() {
  local name=$1
  shift
  "$bin/bench_measure" "$data/runs/$name.last" -- "$@" >"$data/runs/$name.out" 2>"$data/runs/$name.err" || {
    echo "bench/engine: $name failed:" >&2
    tail -n 5 "$data/runs/$name.err" >&2
    exit 1
  }
  cat "$data/runs/$name.last" >>"$data/runs/$name"
}
best_wall() { sort -n -k1 "$data/runs/$1" | head -n1 | cut -d' ' -f1; }
median_wall() { sort -n -k1 "$data/runs/$1" | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }'; }
best_peak_mb() { sort -n -k2 "$data/runs/$1" | head -n1 | awk '{printf "%.1f", $2 * 1024 / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }
words() { tr -s ' \t\n' '\n' | grep -v '^$' || true; }

engine_run() { measure "$1" "$bin/engine_bench_transcribe" "$data" "$2"; }
cli_run() {
  measure "$1" "$cli" -m "$model" -f "$2" -t "$threads" -bo 1 -bs 1 -nfa -ng -l en -np -otxt -of "$data/runs/$1"
}
# The spin count the engine chose for itself in its last run of NAME (engine/openmp_wait.cpp).
engine_spin() { sed -n 's/.*GOMP_SPINCOUNT \([0-9a-z]*\)$/\1/p' "$data/runs/$1.err" | tail -n1; }
# The CLI with the spin count the engine chose (the engine's own NAME run just before): what is
# left between the two is the engine's own work around the recogniser.
cli_same_spin_run() {
  local spin
  spin=$(engine_spin "$1")
  if [ "$spin" = unset ]; then cli_run "$2" "$3"; else GOMP_SPINCOUNT=$spin cli_run "$2" "$3"; fi
}
# record FIGURE ENGINE_WALL CLI_WALL TARGET: one row of the summary table, met at ratio <= TARGET.
record() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  local r met
  r=$(ratio "$2" "$3")
  met=$(awk -v r="$r" -v t="$4" 'BEGIN { print (r <= t && r > 0) ? "true" : "false" }')
  printf '{"figure":"%s","measured":"%.2f s","reference":"%.2f s whisper-cli","ratio":%s,"target":"<= %sx","met":%s}\n' \
    "$1" "$2" "$3" "$r" "$4" "$met" >>"$BENCH_RESULTS"
}

load() { cut -d' ' -f1 /proc/loadavg; }
rm -f "$data"/runs/*
echo
echo "engine benchmarks: $p processors, $threads inference threads, synthetic base.en q5_1 ($(mb "$model") MB), $repeats runs each"
echo "(load average at the start: $(load); other work on the machine moves the medians a lot, so the fastest runs are shown too)"
echo
echo "1. one transcription of a 60 s WAV, engine vs whisper-cli (median wall time from start to exit; peak resident memory)"
printf '   %-14s %12s %10s %7s %13s %10s %7s  %s\n' input "engine wall" "cli wall" ratio "engine peak" "cli peak" ratio "same transcript"
for input in s60-16k-mono s60-48k-stereo; do
  for ((r = 0; r < repeats; r++)); do  # interleaved, so load on the machine falls on both alike
    engine_run "engine-$input" "$data/$input.wav"
    cli_run "cli-$input" "$data/$input.wav"
    cli_same_spin_run "engine-$input" "clispin-$input" "$data/$input.wav"
  done
  ew=$(median_wall "engine-$input") cw=$(median_wall "cli-$input")
  ep=$(best_peak_mb "engine-$input") cp=$(best_peak_mb "cli-$input")
  same=no
  [ "$(words <"$data/runs/engine-$input.out")" = "$(words <"$data/runs/cli-$input.txt")" ] && same=yes
  label=${input#s60-}
  r=$(ratio "$ew" "$cw")
  printf '   %-14s %10.2f s %8.2f s %7s %10s MB %7s MB %7s  %s\n' "$label" "$ew" "$cw" "$r" \
    "$ep" "$cp" "$(ratio "$ep" "$cp")" "$same"
  eb=$(best_wall "engine-$input") cb=$(best_wall "cli-$input")
  printf '   %-14s %10.2f s %8.2f s %7s  (the fastest of the runs: what other work on the machine left alone)\n' \
    "  best" "$eb" "$cb" "$(ratio "$eb" "$cb")"
  sw=$(median_wall "clispin-$input")
  printf '   %-14s %10.2f s %8.2f s %7s  (median; the CLI with the engine'"'"'s spin count, GOMP_SPINCOUNT=%s)\n' \
    "  same spin" "$ew" "$sw" "$(ratio "$ew" "$sw")" "$(engine_spin "engine-$input")"
  record "engine vs whisper-cli, 60 s ${label/k-/ kHz }" "$ew" "$cw" 1.02
done
echo "   (target: wall ratio at most 1.02)"

# loaded NAME "BUSY ARGS" TEXT: (1) for 16 kHz mono beside bench_busy BUSY ARGS.
loaded() {
  local name=$1 busy_load=$2 text=$3 busy_pid
  [ "$busy_load" != none ] || return 0
  echo
  echo "   16 kHz mono beside $text"
  "$bin/bench_busy" $busy_load &
  busy_pid=$!
  trap 'kill "$busy_pid" 2>/dev/null || true' EXIT  # a failed run exits from measure
  for ((r = 0; r < repeats; r++)); do
    engine_run "engine-$name" "$data/s60-16k-mono.wav"
    cli_run "cli-$name" "$data/s60-16k-mono.wav"
  done
  kill "$busy_pid"
  trap - EXIT
  wait "$busy_pid" 2>/dev/null || true
  ew=$(median_wall "engine-$name") cw=$(median_wall "cli-$name")
  same=no
  [ "$(words <"$data/runs/engine-$name.out")" = "$(words <"$data/runs/cli-$name.txt")" ] && same=yes
  printf '   %-14s %10.2f s %8.2f s %7s  (median wall time; same transcript: %s; engine spin %s)\n' 16k-mono "$ew" "$cw" \
    "$(ratio "$ew" "$cw")" "$same" "$(engine_spin "engine-$name")"
  eb=$(best_wall "engine-$name") cb=$(best_wall "cli-$name")
  printf '   %-14s %10.2f s %8.2f s %7s\n' "  best" "$eb" "$cb" "$(ratio "$eb" "$cb")"
  record "engine vs whisper-cli, 60 s 16 kHz mono, $name load" "$ew" "$cw" 1.05
}

light_load=${BENCH_ENGINE_LOAD:-2 8 8}
heavy_load=${BENCH_ENGINE_HEAVY_LOAD:-$((p - threads > 0 ? p - threads : 1)) 8 0}
echo
echo "1b. the same beside competing loads (target: wall ratio at most 1.05)"
read -r lt lb li <<<"$light_load"
loaded light "$light_load" "a light load ($lt threads, each ${lb} ms busy then ${li:-0} ms asleep)"
read -r ht hb hi <<<"$heavy_load"
loaded heavy "$heavy_load" "a heavy load ($ht threads beside the engine's $threads on $p processors, each ${hb} ms busy then ${hi:-0} ms asleep)"

echo
echo "2. decoding + resampling 1 h of 48 kHz stereo 16-bit WAV ($(mb "$data/h1-48k-stereo.wav") MB) to 16 kHz mono float"
decode_line=$("$bin/engine_bench_decode" "$data/h1-48k-stereo.wav" "$repeats")
printf '   engine decode_wav_to_mono_16k, bytes in memory: %8.3f s  (%s samples; target under 0.3 s)\n' \
  "${decode_line%% *}" "${decode_line##* }"
if command -v sox >/dev/null; then
  for ((r = 0; r < repeats; r++)); do
    measure engine-decode "$bin/engine_bench_decode" "$data/h1-48k-stereo.wav" 1
    measure sox-decode sox "$data/h1-48k-stereo.wav" -t raw -e floating-point -b 32 -c 1 /dev/null rate 16000
    measure sox-quick sox "$data/h1-48k-stereo.wav" -t raw -e floating-point -b 32 -c 1 /dev/null rate -q 16000
  done
  ed=$(best_wall engine-decode) sd=$(best_wall sox-decode) sq=$(best_wall sox-quick)
  printf '   engine process (read the file, decode):          %8.3f s  peak %s MB\n' "$ed" "$(best_peak_mb engine-decode)"
  printf '   sox, default rate (high quality):                %8.3f s  peak %s MB  engine/sox %s\n' "$sd" \
    "$(best_peak_mb sox-decode)" "$(ratio "$ed" "$sd")"
  printf '   sox, rate -q (quick):                            %8.3f s  peak %s MB  engine/sox %s\n' "$sq" \
    "$(best_peak_mb sox-quick)" "$(ratio "$ed" "$sq")"
else
  echo "   sox is not installed: no reference"
fi

echo
echo "3. peak memory of one 300 s transcription (16 kHz mono 16-bit, $(mb "$data/s300-16k-mono.wav") MB request body)"
for ((r = 0; r < ${BENCH_ENGINE_LONG_REPEATS:-1}; r++)); do
  engine_run engine-300 "$data/s300-16k-mono.wav"
  cli_run cli-300 "$data/s300-16k-mono.wav"
done
e3=$(best_peak_mb engine-300) c3=$(best_peak_mb cli-300)
ew=$(median_wall engine-300) cw=$(median_wall cli-300)
printf '   engine:      peak %7s MB  (median wall %.1f s)\n' "$e3" "$ew"
printf '   whisper-cli: peak %7s MB  (median wall %.1f s)  wall ratio %s\n' "$c3" "$cw" "$(ratio "$ew" "$cw")"
record "engine vs whisper-cli, 300 s 16 kHz mono" "$ew" "$cw" 1.05
printf '   engine - cli: %s MB; model file %s MB, request body %s MB, 16 kHz samples %s MB\n' \
  "$(awk -v a="$e3" -v b="$c3" 'BEGIN { printf "%.1f", a - b }')" "$(mb "$model")" "$(mb "$data/s300-16k-mono.wav")" \
  "$(awk 'BEGIN { printf "%.1f", 300 * 16000 * 4 / 1e6 }')"
echo
echo "(load average at the end: $(load); every run: $data/runs)"
